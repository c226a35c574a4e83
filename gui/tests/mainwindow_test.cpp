// The main window offscreen, in a network namespace of its own so that port 8080 is the
// test's: the offline screen with no server, the countdown, the main screen after a
// replay from a stand-in server, the palette, the command line, and the restart after a
// settings dialog with the init scripts replaced by stubs that record their calls.
#include "gui/mainwindow.h"

#include "dialogdriver.h"
#include "gothicfont.h"
#include "line.h"
#include "config.h"
#include "lineconfigdialog.h"
#include "lines.h"
#include "tests/fakeserver.h"
#include "tests/render.h"
#include "top.h"

#include <QAction>
#include <QComboBox>

#include <sched.h>

#include <cstdlib>

// One wait limit, taken from FakeServer, shared by every QTRY wait in these tests.
constexpr int kDeadline = FakeServer::kDeadline;

class MainWindowTest : public QObject {
    Q_OBJECT

    SettingsDir settings;
    // A temporary directory that holds the app and network scripts and their calls log; it is
    // removed together with the test object.
    QTemporaryDir init;
    // Returns an empty string when no script has run yet, because the log file is then missing.
    QString calls() const {
        QFile f(init.filePath("calls"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        installGothicFont();
        // Each script appends its own name and first argument to the calls log, so running "app
        // stop" adds the line "app stop".
        for (const char* script : {"app", "network"}) {
            QFile f(init.filePath(script));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QString("#!/bin/sh\necho \"%1 $1\" >> %2/calls\n").arg(script, init.path()).toLatin1());
            // Owner-only execute permission is enough for the scripts to be run as the test's own
            // user.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    // Removes the log after every test, so each test's call checks start from an empty log.
    void cleanup() { QFile::remove(init.filePath("calls")); }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("server");
        // Rules shown by the rows: the -server= prefix ignores case, and the value runs to the end
        // of the argument. A value holding a second "=", a separate value argument, or a double
        // minus leaves the default 127.0.0.1. An empty value stays empty, and the last matching
        // argument wins.
        QTest::newRow("none") << QStringList{"nubragui"} << "127.0.0.1";
        QTest::newRow("given") << QStringList{"nubragui", "-server=10.0.0.5"} << "10.0.0.5";
        QTest::newRow("upper case") << QStringList{"nubragui", "-SERVER=host"} << "host";
        QTest::newRow("empty") << QStringList{"nubragui", "-server="} << "";
        QTest::newRow("no =") << QStringList{"nubragui", "-server", "10.0.0.5"} << "127.0.0.1";
        QTest::newRow("second =") << QStringList{"nubragui", "-server=a=b"} << "127.0.0.1";
        QTest::newRow("double minus") << QStringList{"nubragui", "--server=a"} << "127.0.0.1";
        QTest::newRow("later wins") << QStringList{"nubragui", "-server=a", "-server=b"} << "b";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, server);
        QCOMPARE(NubraGui::serverFromArguments(arguments), server);
    }

    void palette_data() {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("colour");
        const struct {
            QPalette::ColorGroup g;
            QPalette::ColorRole r;
            QColor c;
        } table[] = {
            {QPalette::Active, QPalette::Window, {204, 204, 238}},   {QPalette::Inactive, QPalette::Window, {204, 204, 238}},
            {QPalette::Disabled, QPalette::Window, {187, 187, 221}}, {QPalette::Active, QPalette::Button, {221, 221, 255}},
            {QPalette::Disabled, QPalette::Button, {187, 187, 221}}, {QPalette::Active, QPalette::ButtonText, {0, 0, 0}},
            {QPalette::Disabled, QPalette::ButtonText, {51, 51, 85}}, {QPalette::Active, QPalette::Light, {238, 238, 255}},
            {QPalette::Active, QPalette::Midlight, {224, 224, 255}}, {QPalette::Active, QPalette::Dark, {204, 204, 238}},
            {QPalette::Active, QPalette::Mid, {208, 208, 240}},      {QPalette::Active, QPalette::Shadow, {51, 51, 85}},
            {QPalette::Disabled, QPalette::Light, {221, 221, 238}},  {QPalette::Disabled, QPalette::Midlight, {208, 208, 224}},
            {QPalette::Disabled, QPalette::Dark, {187, 187, 221}},   {QPalette::Disabled, QPalette::Mid, {192, 192, 224}},
            {QPalette::Disabled, QPalette::Shadow, {51, 51, 85}},    {QPalette::Active, QPalette::Base, {255, 255, 255}},
            {QPalette::Disabled, QPalette::Base, {221, 221, 255}},   {QPalette::Active, QPalette::Highlight, {0, 102, 255}},
            {QPalette::Disabled, QPalette::Highlight, {0, 51, 204}},
        };
        // Adds one row per table entry, tagged by the numeric group and role.
        for (const auto& e : table)
            QTest::addRow("%d/%d", int(e.g), int(e.r)) << int(e.g) << int(e.r) << e.c;
    }
    void palette() {
        QFETCH(int, group);
        QFETCH(int, role);
        QFETCH(QColor, colour);
        // makePalette is static, so the palette is checked without building a window; every listed
        // brush must also be solid.
        const QPalette p = NubraGui::makePalette();
        const QBrush& brush = p.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role));
        QCOMPARE(brush.color(), colour);
        QCOMPARE(brush.style(), Qt::SolidPattern);
    }

    // No server: "Connecting...", the refusal as "Error: ", the bar counting up, and a new
    // attempt after the 50th tick.
    void offlineScreen() {
        // The test's own network namespace has nothing listening, so the first connection attempt
        // is refused.
        NubraGui gui("127.0.0.1", settings.path(), init.path());
        QVERIFY(gui.offlineView.isVisible());
        QVERIFY(!gui.mainView.isVisible());
        QCOMPARE(gui.offlinePanel.statusText, QString("Connecting..."));
        QTRY_COMPARE_WITH_TIMEOUT(gui.offlinePanel.messageText, QString("Error: Connection refused"), kDeadline);
        // The refusal changes only the message; the status text still reads Connecting.
        QCOMPARE(gui.offlinePanel.statusText, QString("Connecting..."));

        // Both views must share the title, the 1024 by 768 frameless size, the scroll bar policy
        // and the palette.
        for (QGraphicsView* view : {&gui.offlineView, &gui.mainView}) {
            QCOMPARE(view->windowTitle(), QString("Velmark Nubra"));
            QCOMPARE(view->size(), QSize(1024, 768));
            QVERIFY(view->windowFlags() & Qt::FramelessWindowHint);
            QVERIFY(!(view->windowFlags() & Qt::WindowTitleHint));
            QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(view->scene()->palette(), gui.palette);
        }
        // The bar is centred: 267 + 490 / 2 = 512, half of 1024.
        QCOMPARE(gui.progressBar.geometry(), QRect(267, 440, 490, 25));
        QVERIFY(!gui.progressBar.isTextVisible());

        const QImage image = render::scene(gui.offlineScene, QRectF(0, 0, 1024, 768));
        QCOMPARE(image.pixelColor(20, 20), QColor(85, 85, 119));    // background
        QCOMPARE(image.pixelColor(270, 480), QColor(204, 204, 238));  // the card, below the bar

        // The countdown, one tick at a time; the timer runs meanwhile, so stop it first.
        QTRY_VERIFY_WITH_TIMEOUT(gui.progressBar.value() >= 1, kDeadline);
        // The timer is stopped so that only the manual ticks below move the bar, which then starts
        // from 0.
        gui.connectTimer.stop();
        gui.progressBar.setValue(0);
        // Starting from 0, kCountdown ticks take the bar to 50 without yet starting a new attempt.
        for (int i = 0; i < NubraGui::kCountdown; ++i) gui.connectTimerTick();
        QCOMPARE(gui.progressBar.value(), 50);
        // The message is cleared, so the wait below can only pass on a new refusal.
        gui.offlinePanel.messageText.clear();
        gui.connectTimerTick();  // the 51st: a new attempt
        QCOMPARE(gui.progressBar.value(), 0);
        // The new attempt resets the bar to 0 and leaves the timer running for the next countdown.
        QVERIFY(gui.connectTimer.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(gui.offlinePanel.messageText, QString("Error: Connection refused"), kDeadline);
    }

    // Logged in and replayed: the main screen with the lines; a dropped link brings the
    // offline screen back with the socket's error.
    void mainScreenAfterReplay() {
        // The password in rc.app is what the client sends in its login document.
        settings.put("rc.app", "CONFIG_GUI_PASSWORD=pw\n");
        // The server listens on the client's port before the window is built, so the first attempt
        // connects.
        FakeServer server(NubraGui::kPort);
        QVERIFY(server.listening());
        NubraGui gui("127.0.0.1", settings.path(), init.path());
        QVERIFY(server.accept());
        QVERIFY(server.clientSent("<login id=\"console\" password=\"pw\" username=\"console\"/>"));
        QCOMPARE(gui.offlinePanel.statusText, QString("Logging in..."));
        // Marks the message so the check below can show that going online leaves it untouched.
        gui.offlinePanel.messageText = "last";
        server.send("<login id=\"console\" success=\"true\"/>");
        // After a successful login the client asks for a resync, and the server replays a system
        // status and a line status.
        QVERIFY(server.clientSent("<resync/>"));
        server.send("<system_status num_lines=\"12\" aa_enabled=\"false\"/>");
        server.send("<line_status status=\"on air\" line_id=\"0\" location=\"0\" priority=\"false\" locked=\"false\" "
                    "ring_num=\"0\" override=\"false\" time=\"0\" utility=\"false\"/>");
        QTRY_COMPARE_WITH_TIMEOUT(gui.lines->line(0).status, QString("on air"), kDeadline);
        QCOMPARE(gui.offlinePanel.statusText, QString("Ready."));
        QVERIFY(gui.mainView.isVisible());
        QVERIFY(!gui.offlineView.isVisible());
        // Once online, the connect timer no longer runs.
        QVERIFY(!gui.connectTimer.isActive());
        const QImage image = render::scene(gui.mainScene, QRectF(0, 0, 1024, 768));
        QCOMPARE(image.pixelColor(5 + 562, 65 + 30), QColor(255, 221, 221));  // row 1 on air

        QCOMPARE(gui.offlinePanel.messageText, QString("last"));  // going online keeps the message
        // Dropping the link brings back the offline view, restarts the timer and replaces the
        // message with the socket's error text.
        server.drop();
        QTRY_COMPARE_WITH_TIMEOUT(gui.offlinePanel.statusText, QString("Disconnected."), kDeadline);
        QVERIFY(gui.offlineView.isVisible());
        QVERIFY(!gui.mainView.isVisible());
        QVERIFY(gui.connectTimer.isActive());
        QCOMPARE(gui.offlinePanel.messageText, QString("Error: The remote host closed the connection"));
        // settings is shared by every test in this object, so the password is removed for the
        // tests that follow.
        settings.put("rc.app", "");
    }

    void restart_data() {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("calls");
        // The application is stopped first and started last, with any network stop and start in
        // between.
        QTest::newRow("application") << false << "Restarting application..." << "app stop\napp start\n";
        QTest::newRow("network and application") << true << "Restarting network and application..."
                                                 << "app stop\nnetwork stop\nnetwork start\napp start\n";
    }
    void restart() {
        QFETCH(bool, network);
        QFETCH(QString, text);
        QFETCH(QString, calls);
        NubraGui gui("127.0.0.1", settings.path(), init.path());
        gui.restart(network, true);
        QCOMPARE(gui.offlinePanel.messageText, text);
        QCOMPARE(gui.offlinePanel.statusText, QString("Disconnected."));
        // While the services restart, a connection error leaves the restart text in place.
        gui.ipcError("Connection refused");  // services restarting: the restart text stays
        QCOMPARE(gui.offlinePanel.messageText, text);
        // The scripts run in the background, so the log is polled until it shows every call;
        // afterwards the client returns to Connecting.
        QTRY_COMPARE_WITH_TIMEOUT(this->calls(), calls, kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(gui.offlinePanel.statusText, QString("Connecting..."), kDeadline);
    }

    void restartCommand() {
        // The command joins the script calls with "; " and ends in " &", which puts the whole
        // chain in the background; the network calls appear only when the second argument is true.
        QCOMPARE(NubraGui::restartCommand("/usr/etc/init.d", true, true),
                 QString("/usr/etc/init.d/app stop; /usr/etc/init.d/network stop; /usr/etc/init.d/network start; "
                         "/usr/etc/init.d/app start &"));
        QCOMPARE(NubraGui::restartCommand("/usr/etc/init.d", false, true),
                 QString("/usr/etc/init.d/app stop; /usr/etc/init.d/app start &"));
    }

    // The menu's "Line Settings": a saved dialog restarts the application; one whose save
    // failed, or a cancelled one, restarts nothing.
    void lineSettings_data() {
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<QDialogButtonBox::StandardButton>("button");
        QTest::addColumn<QString>("calls");
        // The row tagged unreadable file must fail to save, so nothing restarts and rc.app
        // compares equal to what was put.
        QTest::addColumn<QByteArray>("after");  // CONFIG_LINE1 written, or empty: the file unchanged
        // Choosing index 2 in comboLine1 is expected to write CONFIG_LINE1=2 while keeping the
        // password.
        QTest::newRow("saved") << QByteArray("CONFIG_GUI_PASSWORD=pw\n") << QDialogButtonBox::Ok
                               << "app stop\napp start\n" << QByteArray("2");
        QTest::newRow("unreadable file") << QByteArray("<dir>") << QDialogButtonBox::Ok << "" << QByteArray();
        QTest::newRow("cancelled") << QByteArray("A=1\n") << QDialogButtonBox::Cancel << "" << QByteArray();
    }
    void lineSettings() {
        QFETCH(QByteArray, app);
        QFETCH(QDialogButtonBox::StandardButton, button);
        QFETCH(QString, calls);
        QFETCH(QByteArray, after);
        // Each row gets its own settings directory, so the shared one stays untouched.
        SettingsDir dir;
        dir.put("rc.app", app);
        NubraGui gui("127.0.0.1", dir.path(), init.path());
        DialogDriver driver;
        driver.answerMessageBoxes();
        // trigger() opens the dialog modally and returns only once it closes, so this timer,
        // firing inside the dialog's loop, sets the combo and presses the button.
        QTimer press;
        connect(&press, &QTimer::timeout, [&] {
            auto* d = qobject_cast<LineConfigDialog*>(QApplication::activeModalWidget());
            // Ticks that come before the dialog is shown do nothing.
            if (d == nullptr || !d->isVisible()) return;
            // Stopped first, so the dialog is answered once only.
            press.stop();
            widget<QComboBox>(*d, "comboLine1").setCurrentIndex(2);
            DialogDriver::press(*d, button);
        });
        press.start(5);
        gui.top->lineSettings->trigger();
        // With no calls expected, no restart may be pending or scheduled either.
        if (calls.isEmpty()) {
            QVERIFY(gui.pendingRestart.isEmpty());
            QVERIFY(!gui.restartTimer.isActive());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(this->calls(), calls, kDeadline);
        }
        if (after.isEmpty()) {
            QCOMPARE(dir.get("rc.app"), app);
        } else {
            QMap<QString, QString> written;
            QVERIFY(Config().readFile(dir.path() + "/rc.app", written));
            QCOMPARE(written.value("CONFIG_GUI_PASSWORD"), QString("pw"));
            QCOMPARE(written.value("CONFIG_LINE1"), QString(after));
        }
        // The final exact check also catches calls beyond those expected, including any call on
        // rows that expect none.
        QCOMPARE(this->calls(), calls);
    }
};

// The network namespace comes first, while the process has one thread.
int main(int argc, char** argv) {
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        std::fprintf(stderr, "cannot make a network namespace\n");
        return 1;
    }
    // main is written by hand instead of using QTEST_MAIN, so it builds the application itself and
    // passes argc and argv on to qExec for the usual test options.
    QApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwindow_test.moc"
