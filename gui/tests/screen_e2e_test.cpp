// The screen parts against the real unit: hubrik, tarvik and webrin run in the test's
// private namespaces (an eth0 of its own, /mnt a temporary directory, /var an overlay),
// and two GUIs, each a connection with its line rows, top bar, chat and caller-information
// editor, log in on port 8080 as the program does. A button pressed on one GUI changes
// the unit, and both GUIs follow; chat lines and caller information pass between them.
#include "chat.h"
#include "gothicfont.h"
#include "infoedit.h"
#include "line.h"
#include "lines.h"
#include "tests/harness/e2e.h"
#include "top.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr int kDeadline = 60000;

// The programs of the unit. They go first, then the directories laid over the host's.
class Unit {
public:
    Unit() {
        std::filesystem::create_directories(m_tmp.file("mnt"));
        e2e::bind_over(m_tmp.file("mnt"), "/mnt");
        e2e::overlay_over("/var", m_tmp.file("var"));
        std::filesystem::create_directories("/var/cfg");
        m_hub = e2e::start_switch(m_tmp.file("hubrik.err"));
        m_tarvik = e2e::start_module("tarvik", m_tmp.file("tarvik.err"));
        m_webrin = e2e::start_module("webrin", m_tmp.file("webrin.err"));
        if (!m_hub->wait_stderr("Registering module Logic #0 Room -1", std::chrono::milliseconds(kDeadline)) ||
            !e2e::wait_listening(8080, std::chrono::milliseconds(kDeadline)))
            throw std::runtime_error("the unit did not start: " + m_webrin->stderr_text());
    }
    ~Unit() {
        m_webrin.reset();
        m_tarvik.reset();
        m_hub.reset();
        ::umount2("/var", MNT_DETACH);
        ::umount2("/mnt", MNT_DETACH);
    }
    // Sanitizer reports of any program of the unit.
    std::string reports() const {
        std::string out;
        for (const auto* p : {m_hub.get(), m_tarvik.get(), m_webrin.get()}) out += e2e::sanitizer_report(p->stderr_text());
        return out;
    }

private:
    e2e::temp_dir m_tmp;
    std::unique_ptr<e2e::process> m_hub, m_tarvik, m_webrin;
};

// One GUI's screen parts on their own scene and connection, built as the main window does.
struct Gui {
    QGraphicsScene scene{0, 0, 1024, 768};
    QPalette palette;
    IPCObject connection;
    Lines lines{&scene, &connection};
    Chat chat{&scene, &connection};
    InfoEdit info{&scene, &connection, &lines};
    Top top{nullptr, &scene, &palette, &connection, &lines};

    ~Gui() { connection.disconnectFromServer(); }
    bool ready() {
        connection.connectTo("127.0.0.1", 8080, QString());
        return QTest::qWaitFor([&] { return connection.state() == IPCObject::IPC_READY; }, kDeadline);
    }
    Line& line(int id) { return lines.line(unsigned(id)); }
};

bool waitFor(const std::function<bool()>& cond) { return QTest::qWaitFor(cond, kDeadline); }

}  // namespace

class ScreenE2ETest : public QObject {
    Q_OBJECT

    std::unique_ptr<Unit> unit;
    std::unique_ptr<Gui> a, b;

    bool bothShow(int id, const QString& status) {
        return waitFor([&] { return a->line(id).status == status && b->line(id).status == status; });
    }

private slots:
    void initTestCase() {
        installGothicFont();
        QCOMPARE(std::system("ip link add eth0 type veth peer name eth1 && ip addr add 10.77.0.9/16 dev eth0"), 0);
        unit = std::make_unique<Unit>();
        a = std::make_unique<Gui>();
        b = std::make_unique<Gui>();
        QVERIFY(a->ready());
        QVERIFY(b->ready());
    }
    void cleanupTestCase() {
        b.reset();
        a.reset();
        const std::string reports = unit->reports();
        unit.reset();
        QVERIFY2(reports.empty(), reports.c_str());
    }

    void twelveIdleLines() {
        for (Gui* gui : {a.get(), b.get()}) {
            QVERIFY(waitFor([&] {
                for (int id = 0; id < 12; ++id)
                    if (gui->line(id).panel.mainText != "Idle") return false;
                return gui->lines.numLines() == 12;
            }));
            QVERIFY(gui->line(11).panel.isVisible());
        }
    }

    void theUnitsAddress() { QCOMPARE(a->top.panel.addressText, QString("10.77.0.9")); }

    // Each press on GUI a changes the unit; both GUIs show the new state.
    void buttonsDriveTheUnit() {
        emit a->line(1).hold.buttonPressed();
        QVERIFY(bothShow(1, "on hold"));
        // The only held line is the next to air, so the unit marks it with priority.
        QVERIFY(b->line(1).priority);
        QCOMPARE(b->line(1).hold.colour, int(ColorButton::Green));
        QCOMPARE(b->line(1).hold.blinkColour, int(ColorButton::Yellow));
        QCOMPARE(b->line(1).panel.state, int(LinePanel::Held));

        emit a->line(1).air.buttonPressed();  // a is a studio (the default association)
        QVERIFY(bothShow(1, "on air"));
        QCOMPARE(b->line(1).air.colour, int(ColorButton::Red));
        QCOMPARE(b->line(1).air.mode, int(ColorButton::FastBlink));

        emit a->line(1).air.buttonPressed();  // on air: locks the line
        QVERIFY(waitFor([&] { return b->line(1).locked && b->line(1).air.mode == ColorButton::Steady; }));

        emit a->line(1).drop.buttonPressed();
        QVERIFY(bothShow(1, "on hook (idle)"));
        QCOMPARE(b->line(1).panel.mainText, QString("Idle"));

        // The busy and AA buttons toggle what the pressing GUI shows, so each press waits
        // until a has the unit's answer too, not only b.
        emit a->top.busy.buttonPressed();
        QVERIFY(waitFor([&] { return a->top.busy.text == "UN-\nBUSY" && b->top.busy.text == "UN-\nBUSY"; }));
        QVERIFY(bothShow(5, "disabled (busied out)"));
        emit a->top.busy.buttonPressed();
        QVERIFY(waitFor([&] { return a->top.busy.text == "BUSY" && b->top.busy.text == "BUSY"; }));
        QVERIFY(bothShow(5, "on hook (idle)"));

        emit a->line(3).panel.selected();
        emit a->top.prio.buttonPressed();
        QVERIFY(waitFor([&] { return b->line(3).priority; }));

        // ANSWER takes the call to a's handset; a has no surface, so neither GUI owns it.
        emit a->line(6).answer.buttonPressed();
        QVERIFY(bothShow(6, "on handset"));
        QCOMPARE(b->line(6).answer.colour, int(ColorButton::Yellow));
        emit a->line(6).drop.buttonPressed();
        QVERIFY(bothShow(6, "on hook (idle)"));

        emit a->top.aa.buttonPressed();
        QVERIFY(waitFor([&] { return a->top.aa.colour == ColorButton::Red && b->top.aa.colour == ColorButton::Red; }));
        emit a->top.aa.buttonPressed();
        QVERIFY(waitFor([&] { return a->top.aa.colour == ColorButton::Grey && b->top.aa.colour == ColorButton::Grey; }));
    }

    void chatPassesBetweenGuis() {
        QTest::keyClicks(&a->chat.input, "on air in 5 <b>%2</b>");
        a->chat.sendButton.click();
        const QString shown = "[console] on air in 5 <b>%2</b>";
        for (Gui* gui : {a.get(), b.get()})
            QVERIFY(waitFor([&] { return gui->chat.log.toPlainText().contains(shown); }));
        QVERIFY(!b->chat.log.document()->toHtml().contains("font-weight:700\">%2"));
    }

    // An edit on a reaches b's row and b's editor showing the same line; a's own echo
    // changes nothing on a.
    void callerInformationPassesBetweenGuis() {
        emit a->line(4).hold.buttonPressed();
        QVERIFY(bothShow(4, "on hold"));
        emit a->line(4).panel.selected();
        emit b->line(4).panel.selected();
        QTest::keyClicks(&a->info.name, "Ann");
        a->info.mood.setCurrentIndex(1);
        emit a->info.mood.activated(1);
        QVERIFY(waitFor([&] { return b->line(4).panel.mainText == "Ann" && b->line(4).panel.mood == 1; }));
        QVERIFY(waitFor([&] { return b->info.name.text() == "Ann" && b->info.mood.currentIndex() == 1; }));
        // a's row follows its own echoes, which may come after b has the edit; once the last
        // one is in, a's editor still holds what was typed.
        QVERIFY(waitFor([&] { return a->line(4).attributes.name == "Ann"; }));
        QCOMPARE(a->info.name.text(), QString("Ann"));

        QTest::keyClicks(&b->info.location, "Leeds");
        QVERIFY(waitFor([&] { return a->line(4).panel.mainText == "Ann (Leeds)"; }));
        QCOMPARE(a->info.location.text(), QString("Leeds"));

        // Dropping the call empties the caller information everywhere.
        emit b->line(4).drop.buttonPressed();
        QVERIFY(bothShow(4, "on hook (idle)"));
        QVERIFY(waitFor([&] { return a->info.name.text().isEmpty() && b->line(4).attributes.name.isEmpty(); }));
    }

    // The whole screen of b with a call on air, one held and one ringing elsewhere:
    // saved as a PNG when NUBRA_GUI_SHOTS names a directory.
    void screenAsDrawn() {
        emit a->line(0).air.buttonPressed();
        emit a->line(2).hold.buttonPressed();
        QVERIFY(bothShow(0, "on air"));
        QVERIFY(bothShow(2, "on hold"));
        emit b->line(2).panel.selected();
        QImage image(1024, 768, QImage::Format_RGB32);
        image.fill(QColor(85, 85, 119));
        QPainter p(&image);
        b->scene.render(&p);
        p.end();
        QCOMPARE(image.pixelColor(5 + 562, 65 + 30), QColor(255, 221, 221));   // row 1 on air
        QCOMPARE(image.pixelColor(5 + 562, 181 + 30), QColor(255, 255, 221));  // row 3 held
        QCOMPARE(image.pixelColor(692 + 5, 398 + 340), QColor(204, 204, 238));  // the editor's card
        QCOMPARE(image.pixelColor(5 + 300, 5 + 45), QColor(204, 204, 238));     // the top bar
        const QString dir = qEnvironmentVariable("NUBRA_GUI_SHOTS");
        if (!dir.isEmpty()) image.save(dir + "/screen.png");
    }
};

// The namespaces come first, while the process has one thread.
int main(int argc, char** argv) {
    e2e::enter_private_namespaces();
    QApplication app(argc, argv);
    ScreenE2ETest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_e2e_test.moc"
