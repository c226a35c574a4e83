// The line settings dialog: what it shows from a given rc.app and what it writes on OK.
#include "gui/lineconfigdialog.h"

#include "dialogdriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSpinBox>

#include <algorithm>

using Edit = std::function<void(LineConfigDialog&)>;
// Registers the edit function type as a QTest data column.
Q_DECLARE_METATYPE(Edit)

namespace {

// The state of the form in one line: clustering, id (and whether enabled), ring safe, the
// number of modes offered, then each line's current index.
QString shown(const LineConfigDialog& d) {
    const QSpinBox& id = widget<QSpinBox>(d, "spinClusterID");
    QStringList s{widget<QCheckBox>(d, "checkClustering").isChecked() ? "cluster" : "alone",
                  QString::number(id.value()) + (id.isEnabled() ? "" : "(off)"),
                  widget<QCheckBox>(d, "checkRingSafe").isChecked() ? "ringsafe" : "ring",
                  QString::number(widget<QComboBox>(d, "comboLine1").count())};
    // The pattern matches only "comboLine" followed by digits; mid(9) drops those nine letters and
    // leaves the line number.
    for (QComboBox* c : d.findChildren<QComboBox*>(QRegularExpression("^comboLine\\d+$")))
        s << QString("%1=%2").arg(c->objectName().mid(9)).arg(c->currentIndex());
    // The line entries are sorted by number rather than as text, so 10 follows 9 instead of
    // following 1.
    std::sort(s.begin() + 4, s.end(), [](const QString& a, const QString& b) {
        return a.section('=', 0, 0).toInt() < b.section('=', 0, 0).toInt();
    });
    return s.join(' ');
}

// A '-' becomes -1, the index of a combo with no current item; a digit stands for its own value,
// e.g. "004" gives "1=0 2=0 3=4".
QString lines(const char* modes) {  // "000000000000" -> "1=0 2=0 ..."
    QStringList s;
    for (int i = 0; modes[i] != 0; ++i) s << QString("%1=%2").arg(i + 1).arg(modes[i] == '-' ? -1 : modes[i] - '0');
    return s.join(' ');
}

// rc.app as the dialog writes it: every key in key order, `extra` entries among them.
QByteArray file(const char* clustering, const char* id, const char* modes, const char* ringSafe,
                const QMap<QByteArray, QByteArray>& extra = {}) {
    // QMap keeps its keys sorted, so the text comes out in byte order, e.g. CONFIG_LINE10 before
    // CONFIG_LINE2; the dialog must write the same order to match.
    QMap<QByteArray, QByteArray> entries = extra;
    entries["CONFIG_CLUSTERING"] = clustering;
    entries["CONFIG_CLUSTER_ID"] = id;
    for (int i = 0; modes[i] != 0; ++i)
        entries["CONFIG_LINE" + QByteArray::number(i + 1)] = modes[i] == '-' ? QByteArray("-1") : QByteArray(1, modes[i]);
    entries["CONFIG_RING_SAFE"] = ringSafe;
    QByteArray f;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) f += it.key() + "=" + it.value() + "\n";
    return f;
}

}  // namespace

class LineConfigDialogTest : public QObject {
    Q_OBJECT

private slots:
    void form() {
        SettingsDir dir;
        LineConfigDialog d(nullptr, dir.path());
        QCOMPARE(d.windowTitle(), QString("Line Configuration"));
        QCOMPARE(widget<QLabel>(d, "labelLine12").text(), QString("Line 12"));
        QCOMPARE(widget<QCheckBox>(d, "checkClustering").text(), QString("Clustering Enabled"));
        QCOMPARE(widget<QCheckBox>(d, "checkRingSafe").text(), QString("Ring Safe Enabled"));
        QStringList modes;
        // With clustering off, the combos offer three modes.
        for (int i = 0; i < widget<QComboBox>(d, "comboLine7").count(); ++i) modes << widget<QComboBox>(d, "comboLine7").itemText(i);
        QCOMPARE(modes, (QStringList{"Normal, AA Enabled", "Normal, AA Disabled", "VIP/Hotline"}));
        // Turning clustering on adds the two cluster modes, at indexes 3 and 4.
        widget<QCheckBox>(d, "checkClustering").click();
        QCOMPARE(widget<QComboBox>(d, "comboLine12").itemText(3), QString("Cluster"));
        QCOMPARE(widget<QComboBox>(d, "comboLine12").itemText(4), QString("Cluster w/Busy All"));
    }

    void shows_data() {
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<QString>("expected");
        // Without a file the id defaults to 100, and its spin box stays enabled even though
        // clustering is off.
        QTest::newRow("unreadable: defaults, id 100 still enabled")
            << QByteArray("<absent>") << "alone 100 ring 3 " + lines("000000000000");
        QTest::newRow("clustered, line 3 busy all") << QByteArray("CONFIG_CLUSTERING=1\nCONFIG_LINE3=4\n")
                                                    << "cluster 0 ring 5 " + lines("004000000000");
        QTest::newRow("cluster mode without clustering shows no item")
            << QByteArray("CONFIG_CLUSTERING=0\nCONFIG_LINE3=3\n") << "alone 0(off) ring 3 " + lines("00-000000000");
        QTest::newRow("letter or missing is mode 0") << QByteArray("CONFIG_LINE5=x\nCONFIG_LINE1=2\n")
                                                     << "alone 0(off) ring 3 " + lines("200000000000");
        // 300 is held to 255 in the spin box.
        QTest::newRow("id held to 255, ring safe 1") << QByteArray("CONFIG_CLUSTER_ID=300\nCONFIG_RING_SAFE=1\n")
                                                     << "alone 255(off) ringsafe 3 " + lines("000000000000");
        // Only "1" turns a flag on: "yes" leaves ring safe unchecked, and "1\r" (a CRLF line
        // ending) leaves clustering off.
        QTest::newRow("ring safe yes is not checked, CR keeps clustering off")
            << QByteArray("CONFIG_RING_SAFE=yes\nCONFIG_CLUSTERING=1\r\n") << "alone 0(off) ring 3 " + lines("000000000000");
    }
    void shows() {
        QFETCH(QByteArray, app);
        QFETCH(QString, expected);
        SettingsDir dir;
        dir.put("rc.app", app);
        LineConfigDialog d(nullptr, dir.path());
        QCOMPARE(shown(d), expected);
    }

    void writes_data() {
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QByteArray>("after");
        // Every key the dialog handles is written, with its defaults, and unknown keys are kept.
        QTest::newRow("unchanged, other keys kept")
            << QByteArray("CONFIG_GUI_PASSWORD=pw\nCONFIG_LINE2=1\nZZ_OTHER=kept\n") << Edit([](LineConfigDialog&) {})
            << file("0", "0", "010000000000", "0", {{"CONFIG_GUI_PASSWORD", "pw"}, {"ZZ_OTHER", "kept"}});
        QTest::newRow("unchecking clustering moves line 3 to VIP")
            << file("1", "7", "004000000000", "0") << Edit([](LineConfigDialog& u) { widget<QCheckBox>(u, "checkClustering").click(); })
            << file("0", "7", "002000000000", "0");
        // A combo with no current item writes -1, and the unrecognised "yes" is written as 0.
        QTest::newRow("no current item writes -1, ring safe yes writes 0")
            << QByteArray("CONFIG_CLUSTERING=0\nCONFIG_LINE3=3\nCONFIG_RING_SAFE=yes\n") << Edit([](LineConfigDialog&) {})
            << file("0", "0", "00-000000000", "0");
        QTest::newRow("edits") << QByteArray() << Edit([](LineConfigDialog& u) {
            widget<QCheckBox>(u, "checkClustering").click();
            widget<QSpinBox>(u, "spinClusterID").setValue(42);
            widget<QComboBox>(u, "comboLine12").setCurrentIndex(3);
            widget<QComboBox>(u, "comboLine1").setCurrentIndex(1);
            widget<QCheckBox>(u, "checkRingSafe").click();
        }) << file("1", "42", "100000000003", "1");
        QTest::newRow("missing file: a new one with this dialog's keys")
            << QByteArray("<absent>") << Edit([](LineConfigDialog&) {}) << file("0", "100", "000000000000", "0");
    }
    void writes() {
        QFETCH(QByteArray, app);
        QFETCH(Edit, edit);
        QFETCH(QByteArray, after);
        SettingsDir dir;
        dir.put("rc.app", app);
        LineConfigDialog d(nullptr, dir.path());
        d.showExtendedLines(false);  // hidden rows are written all the same
        DialogDriver driver;
        const int result = driver.run(d, QDialogButtonBox::Ok, [&] { edit(d); });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(driver.messages, QStringList());
        QCOMPARE(dir.get("rc.app"), after);
    }

    void sixLinesShrink() {
        SettingsDir dir;
        LineConfigDialog d(nullptr, dir.path());
        // Shown, so the height is that of a real layout.
        d.show();
        const int tall = d.height();
        d.showExtendedLines(false);
        QVERIFY(!widget<QComboBox>(d, "comboLine7").isVisible() && !widget<QLabel>(d, "labelLine12").isVisible());
        QVERIFY(widget<QComboBox>(d, "comboLine6").isVisible());
        // The dialog may shrink only after later events, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(d.height() < tall, 60000);
    }

    void cancelWritesNothing() {
        SettingsDir dir;
        dir.put("rc.app", "CONFIG_LINE1=1\n");
        LineConfigDialog d(nullptr, dir.path());
        DialogDriver driver;
        const auto edit = [&] { widget<QComboBox>(d, "comboLine1").setCurrentIndex(2); };
        // The combo is changed, but Cancel must leave rc.app as it was.
        QCOMPARE(driver.run(d, QDialogButtonBox::Cancel, edit), int(QDialog::Rejected));
        QCOMPARE(dir.get("rc.app"), QByteArray("CONFIG_LINE1=1\n"));
    }

    // The password and every other key would be lost: the dialog refuses, says so, and
    // exec() says Rejected so that nothing restarts. A failed write does the same.
    void failures_data() {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("message");
        // An empty sub keeps the directory, and rc.app is made a directory so it cannot be read.
        QTest::newRow("unreadable") << "" << "Cannot read %1/rc.app: Is a directory. The file is not written over";
        // A subdirectory that does not exist makes the write fail.
        QTest::newRow("cannot write") << "/gone" << "Cannot write %1/gone/rc.app: No such file or directory";
    }
    void failures() {
        QFETCH(QString, sub);
        QFETCH(QString, message);
        SettingsDir dir;
        if (sub.isEmpty()) dir.put("rc.app", "<dir>");
        LineConfigDialog d(nullptr, dir.path() + sub);
        DialogDriver driver;
        QCOMPARE(driver.run(d, QDialogButtonBox::Ok), int(QDialog::Rejected));
        QCOMPARE(driver.messages.size(), 1);
        // Only the start is compared; %1 is the directory, and the actual message is printed on
        // failure.
        QVERIFY2(driver.messages[0].startsWith(message.arg(dir.path())), qPrintable(driver.messages[0]));
    }
};

// Widgets need a full QApplication.
QTEST_MAIN(LineConfigDialogTest)
#include "lineconfigdialog_test.moc"
