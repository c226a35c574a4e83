// The network settings dialog: what it shows from given files and what it writes on OK.
#include "gui/ipconfigdialog.h"

#include "dialogdriver.h"

#include <QLineEdit>
#include <QRadioButton>

using Edit = std::function<void(IPConfigDialog&)>;
// Registers the std::function type, so it can be a QTest data column.
Q_DECLARE_METATYPE(Edit)

class IPConfigDialogTest : public QObject {
    Q_OBJECT

    static QString fields(const IPConfigDialog& d) {
        const auto text = [&](const char* name) { return widget<QLineEdit>(d, name).text(); };
        // Joins the mode, whether the address field is enabled, and the five texts with '|', so
        // one QCOMPARE shows every field, e.g. "dhcp|disabled|N/A|N/A|N/A|N/A|".
        return QStringList{widget<QRadioButton>(d, "radioDHCP").isChecked() ? "dhcp" : "static",
                           widget<QLineEdit>(d, "lineIPAddress").isEnabled() ? "enabled" : "disabled",
                           text("lineIPAddress"), text("lineNetmask"), text("lineGateway"), text("lineDNS"),
                           text("linePassword")}
            .join('|');
    }

    // The dialog over rc.network alone: after `edit` (given the dialog and its driver) and
    // Cancel, exec() says Rejected and neither file has changed.
    static void cancelAfter(const std::function<void(IPConfigDialog&, DialogDriver&)>& edit) {
        SettingsDir dir;
        // Only rc.network exists, so rc.app must still read as "<absent>" afterwards, the same
        // marker put() uses to create no file.
        dir.put("rc.network", "NET_ADDRESS=1.1.1.1\n");
        IPConfigDialog d(nullptr, dir.path());
        DialogDriver driver;
        // The edit runs while the dialog is executing; Cancel must end it with Rejected.
        QCOMPARE(driver.run(d, QDialogButtonBox::Cancel, [&] { edit(d, driver); }), int(QDialog::Rejected));
        QCOMPARE(dir.get("rc.network"), QByteArray("NET_ADDRESS=1.1.1.1\n"));
        QCOMPARE(dir.get("rc.app"), QByteArray("<absent>"));
    }

private slots:
    void form() {
        SettingsDir dir;
        IPConfigDialog d(nullptr, dir.path());
        QCOMPARE(d.objectName(), QString("IPConfigDialog"));
        QCOMPARE(d.windowTitle(), QString("Configure IP Settings"));
        QCOMPARE(widget<QLineEdit>(d, "linePassword").echoMode(), QLineEdit::Password);
        // No context help button in the title bar.
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(widget<QDialogButtonBox>(d, "buttonBox").standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }

    void shows_data() {
        QTest::addColumn<QByteArray>("network");
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<bool>("pressStatic");
        QTest::addColumn<QString>("shown");
        // The three keys every row shares, in key order.
        const QByteArray net = "NET_DNS_PRIMARY=10.0.0.1\nNET_GATEWAY=10.0.0.254\nNET_NETMASK=255.255.255.0\n";
        // A static address enables the field; the password is read from rc.app, not from
        // rc.network.
        QTest::newRow("static") << "NET_ADDRESS=10.0.0.9\n" + net << QByteArray("CONFIG_GUI_PASSWORD=pw\n") << false
                                << "static|enabled|10.0.0.9|255.255.255.0|10.0.0.254|10.0.0.1|pw";
        // DHCP disables the address field, shows N/A in all four network fields, and leaves the
        // password empty because rc.app does not exist.
        QTest::newRow("dhcp") << "NET_ADDRESS=DHCP\n" + net << QByteArray() << false
                              << "dhcp|disabled|N/A|N/A|N/A|N/A|";
        // Switching to static empties the address but brings back the netmask, gateway and DNS
        // read from the file.
        QTest::newRow("dhcp, then static") << "NET_ADDRESS=DHCP\n" + net << QByteArray() << true
                                           << "static|enabled||255.255.255.0|10.0.0.254|10.0.0.1|";
        // The lower-case "dhcp" does not count as DHCP: it is shown as a static address with that
        // text.
        QTest::newRow("small letters, then static") << "NET_ADDRESS=dhcp\n" + net << QByteArray() << true
                                                    << "static|enabled|dhcp|255.255.255.0|10.0.0.254|10.0.0.1|";
        // With neither file present, the dialog starts in static mode with every field empty.
        QTest::newRow("missing files") << QByteArray("<absent>") << QByteArray("<absent>") << false
                                       << "static|enabled|||||";
    }
    void shows() {
        QFETCH(QByteArray, network);
        QFETCH(QByteArray, app);
        QFETCH(bool, pressStatic);
        QFETCH(QString, shown);
        SettingsDir dir;
        dir.put("rc.network", network);
        dir.put("rc.app", app);
        IPConfigDialog d(nullptr, dir.path());
        if (pressStatic) widget<QRadioButton>(d, "radioStatic").click();
        QCOMPARE(fields(d), shown);
    }

    void writes_data() {
        QTest::addColumn<QByteArray>("network");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QByteArray>("networkAfter");
        QTest::addColumn<QByteArray>("appAfter");
        // Network keys are written sorted, with the unknown key X kept; rc.app gains the new
        // password and keeps its other keys.
        QTest::newRow("static edits") << QByteArray("NET_ADDRESS=1.1.1.1\nX=kept\n")
                                      << Edit([](IPConfigDialog& u) {
                                             widget<QLineEdit>(u, "lineIPAddress").setText("10.0.0.9");
                                             widget<QLineEdit>(u, "lineNetmask").setText("255.0.0.0");
                                             widget<QLineEdit>(u, "lineGateway").setText("10.0.0.1");
                                             widget<QLineEdit>(u, "lineDNS").setText("10.0.0.2");
                                             widget<QLineEdit>(u, "linePassword").setText("new pw");
                                         })
                                      << QByteArray("NET_ADDRESS=10.0.0.9\nNET_DNS_PRIMARY=10.0.0.2\nNET_GATEWAY=10.0.0.1\n"
                                                    "NET_NETMASK=255.0.0.0\nX=kept\n")
                                      << QByteArray("CONFIG_GUI_PASSWORD=new pw\nCONFIG_LINE1=2\nZZ=kept\n");
        QTest::newRow("edits lost on switching to DHCP")
            << QByteArray("NET_ADDRESS=1.1.1.1\nNET_NETMASK=255.0.0.0\n")
            << Edit([](IPConfigDialog& u) {
                   widget<QLineEdit>(u, "lineNetmask").setText("255.255.0.0");
                   widget<QRadioButton>(u, "radioDHCP").click();
               })
            << QByteArray("NET_ADDRESS=DHCP\nNET_DNS_PRIMARY=\nNET_GATEWAY=\nNET_NETMASK=255.0.0.0\n")
            << QByteArray("CONFIG_GUI_PASSWORD=old\nCONFIG_LINE1=2\nZZ=kept\n");
        // A key missing from the file is written with an empty value, and a cleared password is
        // written as an empty value rather than left out.
        QTest::newRow("missing netmask gains an empty entry, empty password")
            << QByteArray("NET_ADDRESS=1.1.1.1\n")
            << Edit([](IPConfigDialog& u) { widget<QLineEdit>(u, "linePassword").clear(); })
            << QByteArray("NET_ADDRESS=1.1.1.1\nNET_DNS_PRIMARY=\nNET_GATEWAY=\nNET_NETMASK=\n")
            << QByteArray("CONFIG_GUI_PASSWORD=\nCONFIG_LINE1=2\nZZ=kept\n");
    }
    void writes() {
        QFETCH(QByteArray, network);
        QFETCH(Edit, edit);
        QFETCH(QByteArray, networkAfter);
        QFETCH(QByteArray, appAfter);
        SettingsDir dir;
        dir.put("rc.network", network);
        dir.put("rc.app", "CONFIG_GUI_PASSWORD=old\nCONFIG_LINE1=2\nZZ=kept\n");
        IPConfigDialog d(nullptr, dir.path());
        DialogDriver driver;
        const int result = driver.run(d, QDialogButtonBox::Ok, [&] { edit(d); });
        QCOMPARE(result, int(QDialog::Accepted));
        // A successful OK shows no message box.
        QCOMPARE(driver.messages, QStringList());
        QCOMPARE(dir.get("rc.network"), networkAfter);
        QCOMPARE(dir.get("rc.app"), appAfter);
    }

    void cancelWritesNothing() {
        cancelAfter([](IPConfigDialog& d, DialogDriver&) {
            widget<QLineEdit>(d, "lineIPAddress").setText("2.2.2.2");
            widget<QLineEdit>(d, "linePassword").setText("x");
        });
    }

    // A value the file cannot hold keeps the dialog open and names the field.
    void refusesValues_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // A line feed would let the value start a new key, here a second password.
        QTest::newRow("line feed adds a key") << "lineIPAddress" << "1.2.3.4\nCONFIG_GUI_PASSWORD=x"
                                              << "IP Address must be a single line.";
        // An '=' in the value would make the key and value ambiguous when the file is read back.
        QTest::newRow("= in the password") << "linePassword" << "a=b" << "GUI Password must not contain \"=\".";
        // 300 characters is more than the 238 allowed.
        QTest::newRow("too long") << "lineDNS" << QString(300, '1') << "DNS Server is too long (at most 238 characters).";
    }
    void refusesValues() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        cancelAfter([&](IPConfigDialog& d, DialogDriver& driver) {
            // The field is found by the row's object name.
            d.findChild<QLineEdit*>(field)->setText(value);
            // OK is pressed while the dialog runs; it must stay open and show exactly the row's
            // message.
            DialogDriver::press(d, QDialogButtonBox::Ok);
            QVERIFY(d.isVisible());
            QCOMPARE(driver.messages, QStringList{message});
        });
    }

    // An unreadable file is not replaced, a failed write is reported: either way exec()
    // says Rejected, so nothing restarts.
    void failures_data() {
        QTest::addColumn<QByteArray>("network");
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<QString>("message");
        // "<dir>" makes put() leave a directory under the file's name, so reading it fails with
        // "Is a directory".
        QTest::newRow("rc.app unreadable") << QByteArray("NET_ADDRESS=1.1.1.1\n") << QByteArray("<dir>")
                                           << "Cannot read %1/rc.app: Is a directory. The file is not written over";
        QTest::newRow("rc.network unreadable") << QByteArray("<dir>") << QByteArray("A=1\n")
                                               << "Cannot read %1/rc.network: Is a directory.";
    }
    void failures() {
        QFETCH(QByteArray, network);
        QFETCH(QByteArray, app);
        QFETCH(QString, message);
        SettingsDir dir;
        dir.put("rc.network", network);
        dir.put("rc.app", app);
        IPConfigDialog d(nullptr, dir.path());
        DialogDriver driver;
        // OK is pressed without any edit.
        QCOMPARE(driver.run(d, QDialogButtonBox::Ok), int(QDialog::Rejected));
        QCOMPARE(driver.messages.size(), 1);
        // Only the start is compared, since the message may go on; %1 becomes the directory, and
        // the message received is printed on failure.
        QVERIFY2(driver.messages[0].startsWith(message.arg(dir.path())), qPrintable(driver.messages[0]));
        QCOMPARE(dir.get("rc.network"), network);
        QCOMPARE(dir.get("rc.app"), app);
    }

    void writeFailure() {
        SettingsDir dir;
        // The directory does not exist, so reading finds no files and OK fails on the first write,
        // to rc.network.
        IPConfigDialog d(nullptr, dir.path() + "/gone");
        DialogDriver driver;
        QCOMPARE(driver.run(d, QDialogButtonBox::Ok), int(QDialog::Rejected));
        // Missing files are not reported; only the failed write is.
        QCOMPARE(driver.messages,
                 QStringList{QString("Cannot write %1/gone/rc.network: No such file or directory").arg(dir.path())});
    }
};

// Widgets need a full QApplication.
QTEST_MAIN(IPConfigDialogTest)
#include "ipconfigdialog_test.moc"
