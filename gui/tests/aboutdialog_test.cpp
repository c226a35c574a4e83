// The about box: its texts, Ok and Escape end it, the text takes the extra room.
#include "gui/aboutdialog.h"

#include "dialogdriver.h"

#include <QLabel>
#include <QTextBrowser>

// Each slot builds its own dialog, so no state carries from one case to the next.
class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void texts() {
        AboutDialog d;
        QCOMPARE(d.windowTitle(), QString("About Velmark Nubra"));
        QCOMPARE(widget<QLabel>(d, "label").text(), QString("Version"));
        QVERIFY(widget<QLabel>(d, "label").font().bold());
        QCOMPARE(widget<QLabel>(d, "labelVersion").text(), QString("3.3"));
        QVERIFY(widget<QTextBrowser>(d, "textBrowser").toPlainText().startsWith("Nubra\n"));
        QVERIFY(d.isSizeGripEnabled());
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
    }

    // Two rows: closing through the Ok button and closing with Escape, which must both hide the
    // dialog.
    void ends_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Ok") << false;
        QTest::newRow("Escape") << true;
    }
    void ends() {
        QFETCH(bool, escape);
        AboutDialog d;
        DialogDriver driver;
        // The closing action goes to the driver instead of following exec, because exec returns
        // only once the dialog has ended.
        driver.exec(d, [&] {
            if (escape)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                DialogDriver::press(d, QDialogButtonBox::Ok);
        });
        QVERIFY(!d.isVisible());
    }

    void textTakesExtraRoom() {
        AboutDialog d;
        d.show();
        const int before = widget<QTextBrowser>(d, "textBrowser").width();
        d.resize(d.width() + 100, d.height() + 50);
        // All 100 extra pixels of width must go to the text browser; the wait allows up to 60 s
        // for the layout to settle.
        QTRY_VERIFY_WITH_TIMEOUT(widget<QTextBrowser>(d, "textBrowser").width() == before + 100, 60000);
    }

    void retranslateDropsVersion() {
        AboutDialog d;
        // A language change sent straight to the dialog makes it retranslate: the version label
        // becomes empty while the "Version" caption stays.
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&d, &change);
        QCOMPARE(widget<QLabel>(d, "labelVersion").text(), QString());
        QCOMPARE(widget<QLabel>(d, "label").text(), QString("Version"));
    }
};

QTEST_MAIN(AboutDialogTest)
#include "aboutdialog_test.moc"
