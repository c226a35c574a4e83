// The real nubragui on a virtual display (Xvfb) against the real unit: hubrik starts
// porvik, with the telephone-interface simulator behind /dev/telco0, tarvik and webrin run
// beside it. A call rings on line 3; once the GUI shows the row ringing, a real mouse click
// (the X server's test extension) on that row's AIR button must reach the simulator as
// line 3 off hook on the first hybrid. Line settings changed through the menu and the
// dialog must reach /var/cfg, and the init scripts must be called to restart the
// application. Everything runs in the test's private namespaces: its own /tmp (so the
// display is private too), /dev, /mnt, /usr, /var and network.
#include "tests/harness/e2e.h"
#include "tools/simulators/device_rig.h"

#include <QCoreApplication>
#include <QTest>

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

namespace {

const char kDisplay[] = ":1";

// Mouse clicks through the X test extension. The libraries are opened at run time, so the
// build needs no X development files.
class Pointer {
public:
    Pointer() {
        m_x11 = ::dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
        if (m_x11 == nullptr || m_xtst == nullptr) throw std::runtime_error("no libX11 or libXtst (libxtst6)");
        auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(m_x11, "XOpenDisplay"));
        m_flush = reinterpret_cast<int (*)(void*)>(::dlsym(m_x11, "XFlush"));
        m_close = reinterpret_cast<int (*)(void*)>(::dlsym(m_x11, "XCloseDisplay"));
        m_motion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(::dlsym(m_xtst, "XTestFakeMotionEvent"));
        m_button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(::dlsym(m_xtst, "XTestFakeButtonEvent"));
        m_display = open(kDisplay);
        if (m_display == nullptr) throw std::runtime_error("cannot open the display");
    }
    ~Pointer() { m_close(m_display); }

    void click(int x, int y) {
        m_motion(m_display, -1, x, y, 0);
        m_button(m_display, 1, 1, 0);
        m_button(m_display, 1, 0, 0);
        m_flush(m_display);
    }

private:
    void *m_x11, *m_xtst, *m_display;
    int (*m_flush)(void*);
    int (*m_close)(void*);
    int (*m_motion)(void*, int, int, int, unsigned long);
    int (*m_button)(void*, unsigned, int, unsigned long);
};

// The layout of the line rows: row n (from 0) is 58 pixels below the one before.
QPoint rowPoint(int row, int x, int y) { return QPoint(x, y + 58 * row); }
const int kStatusX = 567, kStatusY = 95;  // inside the status box, away from text
const int kAirX = 605, kAirY = 92;        // the middle of the AIR button

}  // namespace

class NubraGuiE2ETest : public QObject {
    Q_OBJECT

    std::unique_ptr<e2e::temp_dir> tmp;
    std::unique_ptr<e2e::process> xvfb, hub, tarvik, webrin, gui;
    std::unique_ptr<sim::device_rig> devices;

    // Waits until the screen shows `colour` at `at` (the grabber polls), keeping the shot.
    bool screenShows(const QPoint& at, const char* colour) {
        e2e::launch grab;
        grab.program = e2e::bin_path("screengrab");
        grab.args = {tmp->file("screen.png"), QString("%1,%2=%3").arg(at.x()).arg(at.y()).arg(colour).toStdString()};
        grab.env = {{"DISPLAY", kDisplay}, {"QT_QPA_PLATFORM", "xcb"}};
        e2e::process p(grab);
        const auto status = p.wait_exit(2 * e2e::kWait);  // the grabber's own polling ends after kWait
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

private slots:
    void initTestCase() {
        tmp = std::make_unique<e2e::temp_dir>();
        std::filesystem::create_directories(tmp->file("mnt/cf"));
        e2e::bind_over(tmp->file("mnt"), "/mnt");
        e2e::overlay_over("/var", tmp->file("var"));
        std::filesystem::create_directories("/var/cfg");
        // Init scripts that only note their calls: the unit keeps running.
        e2e::overlay_over("/usr", tmp->file("usr"));
        std::filesystem::create_directories("/usr/etc/init.d");
        for (const std::string script : {"app", "network"})
            e2e::write_file("/usr/etc/init.d/" + script, "#!/bin/sh\necho \"" + script + " $1\" >> " + tmp->file("calls") + "\n", 0755);
        devices = std::make_unique<sim::device_rig>(tmp->path());

        e2e::launch x;
        x.program = "/usr/bin/Xvfb";
        x.args = {kDisplay, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        xvfb = std::make_unique<e2e::process>(x);
        QVERIFY(e2e::wait_until([] { return std::filesystem::exists("/tmp/.X11-unix/X1"); }));

        // The switch starts porvik from the build's programs.
        const std::string bin = std::filesystem::path(e2e::bin_path("porvik")).parent_path();
        hub = e2e::start_switch(tmp->file("hubrik.err"), {"-u"}, {{"PATH", bin + ":/usr/bin:/bin"}});
        tarvik = e2e::start_module("tarvik", tmp->file("tarvik.err"));
        webrin = e2e::start_module("webrin", tmp->file("webrin.err"));
        QVERIFY2(hub->wait_stderr("Registering module USB #0 Room -1"), hub->stderr_text().c_str());
        QVERIFY(hub->wait_stderr("Registering module Logic #0 Room -1"));
        QVERIFY(e2e::wait_listening(8080));

        e2e::launch g;
        g.program = e2e::bin_path("nubragui");
        g.args = {"-server=127.0.0.1"};
        g.env = {{"DISPLAY", kDisplay}, {"QT_QPA_PLATFORM", "xcb"}};
        g.stderr_path = tmp->file("nubragui.err");
        gui = std::make_unique<e2e::process>(g);
    }

    // The programs end with SIGTERM; a sanitizer report on the standard error of the GUI or
    // of a daemon fails the test (the harness's own check reports through GoogleTest, which
    // a Qt test does not see).
    void cleanupTestCase() {
        for (auto* p : {&gui, &webrin, &tarvik, &hub}) {
            if (!*p) continue;
            (*p)->stop();
            const std::string report = e2e::sanitizer_report((*p)->stderr_text());
            QVERIFY2(report.empty(), report.c_str());
        }
        gui.reset();
        webrin.reset();
        tarvik.reset();
        hub.reset();
        devices.reset();
        xvfb.reset();
    }

    void airButtonPutsTheLineOnAir() {
        QVERIFY(screenShows(rowPoint(2, kStatusX, kStatusY), "dddddd"));  // the GUI is ready: row 3 idle
        devices->telco_command("ring 3");
        QVERIFY(screenShows(rowPoint(2, kStatusX, kStatusY), "ddffdd"));  // row 3 ringing
        const QPoint air = rowPoint(2, kAirX, kAirY);
        Pointer().click(air.x(), air.y());
        QVERIFY2(devices->telco().wait_stderr("line 3 off hook on hybrid #1"), devices->telco().stderr_text().c_str());
        QVERIFY(screenShows(rowPoint(2, kStatusX, kStatusY), "ffdddd"));  // and the GUI shows it on air
    }

    // "Configure", "Line Settings", ring safe checked, OK: the file is written, then the
    // GUI stops and starts the application through the init scripts and comes back.
    void lineSettingsRestartTheApplication() {
        Pointer pointer;
        pointer.click(800, 29);
        QVERIFY(screenShows(QPoint(773, 22), "0066ff"));  // "Configure" open
        pointer.click(836, 73);                           // "Line Settings"
        QVERIFY(screenShows(QPoint(400, 480), "ccccee"));  // the dialog over row 8
        pointer.click(354, 520);                          // "Ring Safe Enabled"
        pointer.click(531, 548);                          // OK
        QVERIFY(e2e::wait_until([&] { return e2e::read_file(tmp->file("calls")) == "app stop\napp start\n"; }));
        const std::string settings = e2e::read_file("/var/cfg/rc.app");
        QVERIFY2(settings.find("CONFIG_RING_SAFE=1\n") != std::string::npos, settings.c_str());
        QVERIFY2(settings.find("CONFIG_LINE12=0\n") != std::string::npos, settings.c_str());
        QVERIFY(screenShows(rowPoint(2, kStatusX, kStatusY), "ffdddd"));  // online again
    }
};

// The namespaces and the private /tmp come first, while the process has one thread.
int main(int argc, char** argv) {
    sim::enter_private_tmp();
    QCoreApplication app(argc, argv);
    NubraGuiE2ETest test;
    return QTest::qExec(&test, argc, argv);
}

#include "nubragui_e2e_test.moc"
