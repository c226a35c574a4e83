// The line model and the line rows: texts and timers, what each reported state shows,
// the requests each button sends, the layout for six and twelve lines, and the rows as
// drawn. Documents go through a real IPCObject to a stand-in server.
#include "gothicfont.h"
#include "line.h"
#include "lines.h"
#include "surface.h"
#include "tests/screenfixture.h"
#include "tests/render.h"

#include <QDir>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTest>

namespace {

// Bundles a button's mode, colour and blink colour into one value, so a single QTEST or QCOMPARE
// can check all three against a data column; equality needs all three fields to match.
struct Light {
    int mode, colour, blink;
    bool operator==(const Light& o) const { return mode == o.mode && colour == o.colour && blink == o.blink; }
};
// Expected value in the status table for each button that a row's state does not set.
const Light kOff{0, 0, 0};
// The blink field is read from the button's blinkColour member.
Light lightOf(const ColorButton& b) { return {b.mode, b.colour, b.blinkColour}; }
// QTest looks this overload up in Light's own namespace and uses it to print both sides when a
// Light comparison fails; the char* comes from QTest::toString, which QTest frees after printing.
char* toString(const Light& l) { return QTest::toString(QString("(%1, %2, %3)").arg(l.mode).arg(l.colour).arg(l.blink)); }

// With the defaults, the document reports location 0, unlocked, no priority and a time of 0;
// ring_num, override and utility are always fixed.
QString lineStatus(int id, const QString& status, int location = 0, bool locked = false, bool priority = false,
                   unsigned time = 0) {
    // The two-string arg call fills %4 with the priority flag and %5 with the locked flag in one
    // step, so the argument order here decides which attribute gets which flag.
    return QString("<line_status status=\"%1\" line_id=\"%2\" location=\"%3\" priority=\"%4\" locked=\"%5\" "
                   "ring_num=\"0\" override=\"false\" time=\"%6\" utility=\"false\"/>")
        .arg(status)
        .arg(id)
        .arg(location)
        .arg(priority ? "true" : "false", locked ? "true" : "false")
        .arg(time);
}

// Builds the document the client sends to empty a line's caller information: every text field
// empty, gender unknown and mood neutral. Tests compare sent() against it.
QString clearOf(int id) {
    return QString("<ancillary_data gender=\"unknown\" line_id=\"%1\" location=\"\" mood=\"neutral\" name=\"\" "
                   "notes=\"\" topic=\"\"/>")
        .arg(id);
}

// Renders the whole screen into a PNG when NUBRA_GUI_SHOTS names a directory.
void shoot(QGraphicsScene& scene, const QString& name) {
    // With the variable unset or empty the function returns at once, so ordinary runs write no
    // files.
    const QString dir = qEnvironmentVariable("NUBRA_GUI_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // The image is the 1024 by 768 area the tests render, and the fill gives a fixed colour
    // wherever the scene paints nothing.
    QImage image(1024, 768, QImage::Format_RGB32);
    image.fill(QColor(85, 85, 119));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    scene.render(&p);
    image.save(dir + "/" + name + ".png");
}

}  // namespace

// Registering Light lets it serve as a QTest data column type through addColumn<Light>.
Q_DECLARE_METATYPE(Light)

class LinesTest : public QObject, ScreenFixture {
    Q_OBJECT

private slots:
    // Runs once before any test, so the font is in place before the first screen is built.
    void initTestCase() { installGothicFont(); }

    // A fresh screen per test: the scene first and last, the rows between.
    void init() {
        // A QVERIFY failure inside init fails the current test before its body runs, so no test
        // runs without a logged-in screen.
        setUpScreen(true);
        QVERIFY(logIn());
    }
    // Runs after every test, so no rows or scene carry over into the next one.
    void cleanup() { tearDownScreen(); }

    // Worked rows: 3725 = 3600 + 2·60 + 5 gives 01:02:05. 86399 is the last value without a day
    // prefix. 86400 starts "1d ". 12·86400 + 3600 shows that the day count is not zero-padded.
    void timerTexts_data() {
        QTest::addColumn<unsigned>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "00:00:00";
        QTest::newRow("59 s") << 59u << "00:00:59";
        QTest::newRow("a minute") << 60u << "00:01:00";
        QTest::newRow("1 h 2 min 5 s") << 3725u << "01:02:05";
        QTest::newRow("a second short of a day") << 86399u << "23:59:59";
        QTest::newRow("a day") << 86400u << "1d 00:00:00";
        QTest::newRow("1 d 1 h 1 min 1 s") << 90061u << "1d 01:01:01";
        QTest::newRow("12 days") << 12u * 86400 + 3600 << "12d 01:00:00";
    }
    void timerTexts() {
        QFETCH(unsigned, seconds);
        QFETCH(QString, text);
        // timeText is called as a static function, so this test needs no line or scene.
        QCOMPARE(Line::timeText(seconds), text);
    }

    // Expected joins: a non-empty location is added as " (location)" after the name, and non-empty
    // notes are added the same way after the topic. Empty parts add nothing, so the empty row
    // gives two empty strings with no stray brackets.
    void callerTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("mainText");
        QTest::addColumn<QString>("subText");
        QTest::newRow("name and topic") << "Ann" << "" << "Traffic" << "" << "Ann" << "Traffic";
        QTest::newRow("with location and notes") << "Ann" << "Leeds" << "Traffic" << "M62 closed" << "Ann (Leeds)"
                                                 << "Traffic (M62 closed)";
        // These inputs hold %1 and %2 markers, so the row fails if the join ever substitutes
        // markers taken from the caller's own text.
        QTest::newRow("place markers stay as typed") << "A%2" << "%1x" << "T%2" << "n%1" << "A%2 (%1x)" << "T%2 (n%1)";
        QTest::newRow("empty") << "" << "" << "" << "" << "" << "";
    }
    void callerTexts() {
        QFETCH(QString, name);
        QFETCH(QString, location);
        QFETCH(QString, topic);
        QFETCH(QString, notes);
        // Only the four text fields are set; every other LineAttributes member keeps its default.
        LineAttributes info;
        info.name = name;
        info.location = location;
        info.topic = topic;
        info.notes = notes;
        // QTEST compares the result with the named column of the current data row.
        QTEST(Line::mainText(info), "mainText");
        QTEST(Line::subText(info), "subText");
    }

    // What each reported state shows, and whether it empties the caller information.
    // Association: the GUI is associated with a studio surface whose id is 2.
    void statusLooks_data() {
        // Per state, the columns give the expected ANSWER, HOLD and AIR looks, the panel state and
        // main text, and whether the client sends clearOf for the line.
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("location");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("priority");
        QTest::addColumn<Light>("answer");
        QTest::addColumn<Light>("hold");
        QTest::addColumn<Light>("air");
        QTest::addColumn<int>("panelState");
        QTest::addColumn<QString>("mainText");
        QTest::addColumn<bool>("clears");
        // These looks are shared by several rows; prio is the only look with a non-zero blink
        // colour, and it appears only on rows whose priority column is true.
        const Light ring{1, 3, 0}, aa{2, 3, 0}, prio{2, 3, 4};
        // This is what Line::mainText makes of the name Ann and the location Leeds. Rows expect it
        // where the state keeps the caller information.
        const QString caller = "Ann (Leeds)";
        QTest::newRow("idle") << "on hook (idle)" << 0 << false << false << kOff << kOff << kOff << 0 << "Idle" << true;
        QTest::newRow("loop thru") << "disabled (loop thru)" << 0 << false << false << kOff << kOff << kOff << 5
                                   << "Line In Use" << true;
        QTest::newRow("busied out") << "disabled (busied out)" << 0 << false << false << kOff << kOff << kOff << 5
                                    << "Line Busied Out" << true;
        QTest::newRow("ringing") << "ringing" << 0 << false << false << ring << kOff << kOff << 3 << "Ringing" << true;
        QTest::newRow("on hold") << "on hold" << 0 << false << false << kOff << Light{0, 4, 0} << kOff << 2 << caller
                                 << false;
        QTest::newRow("on hold, priority") << "on hold" << 0 << false << true << kOff << prio << kOff << 2 << caller
                                           << false;
        QTest::newRow("screened hold") << "on screened hold" << 0 << false << false << kOff << Light{2, 4, 0} << kOff
                                       << 2 << caller << false;
        QTest::newRow("screened hold, priority") << "on screened hold" << 0 << false << true << kOff << prio << kOff
                                                 << 2 << caller << false;
        QTest::newRow("remote hold") << "remote (on hold)" << 0 << false << false << kOff << Light{0, 4, 0} << kOff
                                     << 2 << "On Hold (Remote)" << true;
        QTest::newRow("remote screened hold") << "remote (on screened hold)" << 0 << false << true << kOff << prio
                                              << kOff << 2 << "On Screened Hold (Remote)" << true;
        QTest::newRow("auto attendant") << "on auto attendant" << 0 << false << false << aa << kOff << kOff << 3
                                        << "Auto Attendant" << true;
        QTest::newRow("remote auto attendant") << "remote (on auto attendant)" << 0 << false << false << aa << kOff
                                               << kOff << 3 << "Auto Attendant (Remote)" << true;
        // The two handset rows differ only in location: 2 matches the associated surface's id and
        // 1 does not, and the ANSWER look differs between them.
        QTest::newRow("our handset") << "on handset" << 2 << false << false << Light{0, 3, 0} << kOff << kOff << 3
                                     << caller << false;
        QTest::newRow("another handset") << "on handset" << 1 << false << false << Light{0, 4, 0} << kOff << kOff << 3
                                         << caller << false;
        QTest::newRow("remote handset") << "remote (on handset)" << 0 << false << false << Light{0, 4, 0} << kOff
                                        << kOff << 3 << "On Handset (Remote)" << true;
        // For on air, location 0 and location 1 give different AIR looks and panel states, and the
        // locked flag changes location 0's AIR mode from 2 to 0.
        QTest::newRow("on air hybrid 1") << "on air" << 0 << false << false << kOff << kOff << Light{2, 2, 0} << 1
                                         << caller << false;
        QTest::newRow("on air hybrid 1 locked") << "on air" << 0 << true << false << kOff << kOff << Light{0, 2, 0}
                                                << 1 << caller << false;
        QTest::newRow("on air hybrid 2") << "on air" << 1 << false << false << kOff << kOff << Light{2, 1, 0} << 4
                                         << caller << false;
        // Unlike the other remote states, remote on air shows a remote text but sends no clear.
        QTest::newRow("remote on air") << "remote (on air)" << 0 << false << false << kOff << kOff << Light{0, 2, 0}
                                       << 1 << "On Air (Remote)" << false;
        QTest::newRow("remote busied out") << "remote (busied out)" << 0 << false << false << kOff << kOff << kOff << 5
                                           << "Busied Out (Remote)" << true;
        QTest::newRow("not installed") << "not installed" << 0 << false << false << kOff << kOff << kOff << 5
                                       << "Not Installed" << true;
        // An unrecognised status is quoted in the text as received, with every button at kOff and
        // no clear sent.
        QTest::newRow("unknown") << "sideways" << 0 << false << false << kOff << kOff << kOff << 5
                                 << "Unknown Status (sideways)" << false;
    }
    void statusLooks() {
        QFETCH(QString, status);
        QFETCH(int, location);
        QFETCH(bool, locked);
        QFETCH(bool, priority);
        // A studio surface whose id is 2, so the location in the handset rows decides whether the
        // handset is the associated one.
        Surface studio{true, Surface::Studio, 2};
        // The association is set before any status arrives, so each row's status is judged against
        // it.
        lines->changeAssociation(true, &studio);
        QVERIFY(deliver({"<ancillary_data line_id=\"3\" name=\"Ann\" location=\"Leeds\" genderidx=\"2\"/>",
                         lineStatus(3, "ringing")}));
        sent();  // ringing empties the caller information
        // The caller information is sent again after the clear, so rows that keep it have Ann and
        // Leeds to show; the time of 61 feeds the timer text check below.
        QVERIFY(deliver({"<ancillary_data line_id=\"3\" name=\"Ann\" location=\"Leeds\" genderidx=\"2\"/>",
                         lineStatus(3, status, location, locked, priority, 61)}));
        Line& line = lines->line(3);
        QTEST(lightOf(line.answer), "answer");
        QTEST(lightOf(line.hold), "hold");
        QTEST(lightOf(line.air), "air");
        QTEST(line.panel.state, "panelState");
        QTEST(line.panel.mainText, "mainText");
        QFETCH(bool, clears);
        QCOMPARE(sent(), clears ? QStringList{clearOf(3)} : QStringList{});
        // Only rows that show the caller get their gender and time checked: genderidx 2 shows "F",
        // and 61 seconds shows 00:01:01.
        if (line.panel.mainText == "Ann (Leeds)") {
            QCOMPARE(line.panel.genderText, QString("F"));
            QCOMPARE(line.panel.timeText, QString("00:01:01"));
        }
    }

    // A call on a handset is green on the associated surface's row only, and follows the
    // association when it changes; other rows keep their lights.
    void handsetFollowsTheAssociation() {
        Surface two{true, Surface::Studio, 2}, one{true, Surface::Studio, 1};
        lines->changeAssociation(true, &two);
        QVERIFY(deliver({lineStatus(3, "on handset", 2), lineStatus(4, "on handset", 1), lineStatus(5, "ringing")}));
        const QColor green(0, 204, 0), yellow(255, 255, 102);
        const auto faces = [&] {
            const QImage image = render::scene(*scene, QRectF(0, 0, 1024, 768));
            QList<QColor> colours;
            for (unsigned id : {3u, 4u}) {
                // Maps the button-local point into scene coordinates, which are also the image's
                // pixel coordinates because the render starts at (0, 0).
                const QPointF face = lines->line(id).answer.mapToScene(28, 24);  // below the lettering
                colours << render::at(image, int(face.x()), int(face.y()));
            }
            return colours;
        };
        QCOMPARE(faces(), (QList<QColor>{green, yellow}));
        // No new status arrives here; only the association changes, yet the two colours swap, so
        // each row keeps the location it was last told.
        lines->changeAssociation(true, &one);
        QCOMPARE(faces(), (QList<QColor>{yellow, green}));
        // With no association, neither handset is ours and both faces show yellow.
        lines->changeAssociation(false, nullptr);
        QCOMPARE(faces(), (QList<QColor>{yellow, yellow}));
        lines->changeAssociation(true, &two);
        QCOMPARE(faces(), (QList<QColor>{green, yellow}));
        // The ringing line keeps its look through all the association changes.
        QCOMPARE(lightOf(lines->line(5).answer), (Light{1, 3, 0}));
        QCOMPARE(sent(), QStringList{clearOf(5)});
    }

    // On air at a location other than the hybrids keeps AIR and the panel as they were.
    void onAirElsewhereKeepsTheLook() {
        QVERIFY(deliver({lineStatus(0, "on air", 1), lineStatus(0, "on air", 2, true)}));
        // AIR still has the location-1 look, so neither the second location nor its lock flag
        // shows.
        QCOMPARE(lightOf(lines->line(0).air), (Light{2, 1, 0}));
        QCOMPARE(lines->line(0).panel.state, 4);
    }

    void buttonRequests_data() {
        QTest::addColumn<int>("association");  // -1: none; 2: studio surface; 5: screener
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("button");
        // The documents the client sends after the press, and how many times Line::selected fires.
        QTest::addColumn<QStringList>("documents");
        QTest::addColumn<int>("selections");
        const QString hold = "<change_line_state command=\"hold\" line_id=\"4\"/>";
        const QString drop = "<change_line_state command=\"drop\" line_id=\"4\"/>";
        // ANSWER sends a handset request only when a surface is associated; without one it sends
        // nothing, but it still selects the line.
        QTest::newRow("answer, associated") << 2 << "ringing" << false << "answer"
                                            << QStringList{"<change_line_state command=\"handset\" line_id=\"4\"/>"}
                                            << 2;
        QTest::newRow("answer, no association") << -1 << "ringing" << false << "answer" << QStringList{} << 2;
        QTest::newRow("hold") << -1 << "ringing" << false << "hold" << QStringList{hold} << 2;
        QTest::newRow("drop") << -1 << "on hold" << false << "drop" << QStringList{drop} << 1;
        QTest::newRow("air at a studio") << 2 << "on hold" << false << "air"
                                         << QStringList{"<change_line_state command=\"air\" line_id=\"4\"/>"} << 2;
        // On a line already on air, AIR toggles the lock: the state sent is the opposite of the
        // current locked flag.
        QTest::newRow("air on air locks") << 2 << "on air" << false << "air"
                                          << QStringList{"<change_line_flags flag=\"locked\" line_id=\"4\" "
                                                         "state=\"true\"/>"}
                                          << 2;
        QTest::newRow("air on air unlocks") << 2 << "on air" << true << "air"
                                            << QStringList{"<change_line_flags flag=\"locked\" line_id=\"4\" "
                                                           "state=\"false\"/>"}
                                            << 2;
        // With a screener association, or with none, AIR sends nothing.
        QTest::newRow("air at a screener") << 5 << "on hold" << false << "air" << QStringList{} << 2;
        QTest::newRow("air, no association") << -1 << "on air" << false << "air" << QStringList{} << 2;
        QTest::newRow("panel") << -1 << "on hold" << false << "panel" << QStringList{} << 1;
    }
    void buttonRequests() {
        QFETCH(int, association);
        QFETCH(QString, status);
        QFETCH(bool, locked);
        QFETCH(QString, button);
        // Only the value 5 makes a screener surface. For -1 the surface is built but never passed
        // on.
        Surface entry{true, association == 5 ? Surface::Screener : Surface::Studio, association};
        lines->changeAssociation(association >= 0, association >= 0 ? &entry : nullptr);
        QVERIFY(deliver(lineStatus(4, status, 0, locked)));
        // Drains whatever the status caused, such as the clear for ringing, so the check below
        // sees only what the press sends.
        sent();
        Line& line = lines->line(4);
        QSignalSpy selections(&line, &Line::selected);
        QList<uint> modelSelections;
        connect(lines, &Lines::lineSelected, [&](uint id, LineAttributes&) { modelSelections << id; });
        // Emits the button's signal directly instead of simulating a mouse click, so only the
        // press handling is tested.
        if (button == "answer") emit line.answer.buttonPressed();
        if (button == "hold") emit line.hold.buttonPressed();
        if (button == "air") emit line.air.buttonPressed();
        if (button == "drop") emit line.drop.buttonPressed();
        if (button == "panel") emit line.panel.selected();
        QTEST(sent(), "documents");
        QTEST(int(selections.count()), "selections");
        // Every Line::selected reaches Lines::lineSelected. Every row expects at least one
        // selection, so last() always has an element to read.
        QCOMPARE(modelSelections.count(), selections.count());
        QCOMPARE(modelSelections.last(), 4u);
        // Whichever button was pressed, the row ends up marked as selected.
        QVERIFY(line.panel.rowSelected);
    }

    void selectionMovesTheMark() {
        // Two selections in a row check that only one row holds the mark at a time.
        emit lines->line(2).panel.selected();
        emit lines->line(7).panel.selected();
        QVERIFY(!lines->line(2).panel.rowSelected);
        QVERIFY(lines->line(7).panel.rowSelected);
        QCOMPARE(lines->selectedLine(), 7u);
    }

    void layoutFollowsTheNumberOfLines() {
        // Each call builds a system_status document for n lines with auto attendant off.
        const auto system = [](int n) { return QString("<system_status num_lines=\"%1\" aa_enabled=\"false\"/>").arg(n); };
        QVERIFY(deliver(system(6)));
        QCOMPARE(lines->numLines(), 6u);
        // Row positions follow a fixed pitch: row 0 stands at y 65, so with six lines the pitch is
        // 116 (65 + 116 = 181, and row 2 at 297). With twelve lines it is 58 (65 + 58 = 123).
        // Panels are 110 and 55 high, leaving gaps of 6 and 3.
        QCOMPARE(lines->line(1).panel.pos(), QPointF(5, 181));
        QCOMPARE(lines->line(1).answer.pos(), QPointF(5, 271));
        QCOMPARE(lines->line(1).drop.pos(), QPointF(630, 261));
        QCOMPARE(lines->line(5).panel.boundingRect(), QRectF(0, 0, 680, 110));
        QVERIFY(lines->line(5).panel.isVisible() && lines->line(5).air.isVisible());
        // With six lines, rows 6 to 11 stay hidden, panel and buttons alike.
        for (unsigned n = 6; n < 12; ++n) QVERIFY(!lines->line(n).panel.isVisible() && !lines->line(n).drop.isVisible());

        // A status for a hidden line is ignored: no text is shown and, unlike ringing on a shown
        // line, no clear is sent.
        QVERIFY(deliver(lineStatus(6, "ringing")));
        QCOMPARE(lines->line(6).panel.mainText, QString());
        QCOMPARE(sent(), QStringList{});

        QVERIFY(deliver(system(12)));
        QCOMPARE(lines->line(1).panel.pos(), QPointF(5, 123));
        QCOMPARE(lines->line(1).answer.pos(), QPointF(5, 159));
        QCOMPARE(lines->line(1).drop.pos(), QPointF(630, 148));
        QCOMPARE(lines->line(5).panel.boundingRect(), QRectF(0, 0, 680, 55));
        QVERIFY(lines->line(11).panel.isVisible());

        // Zero lines hides even row 0. Six brings back rows 0 to 5 only, and 40 is capped at the
        // twelve rows that exist.
        QVERIFY(deliver({system(0)}));
        QVERIFY(!lines->line(0).panel.isVisible());
        QVERIFY(deliver({system(6)}));
        QVERIFY(lines->line(0).panel.isVisible() && !lines->line(6).panel.isVisible());
        QVERIFY(deliver({system(40)}));
        QCOMPARE(lines->numLines(), 12u);
    }

    void timerTicksAdvanceBusyLines() {
        QVERIFY(deliver({lineStatus(0, "on hold", 0, false, false, 59), lineStatus(1, "ringing", 0, false, false, 5),
                         "<timer_tick time=\"1\"/>"}));
        QCOMPARE(lines->line(0).panel.timeText, QString("00:01:00"));
        // The ringing line's count also advances, from 5 to 6, but its panel shows no time.
        QCOMPARE(lines->line(1).time, 6u);
        QCOMPARE(lines->line(1).panel.timeText, QString());
    }

    // Caller information from another client: the row shows it, the editor is told with
    // the document's local flag, and any mood index names one of the ten pictures.
    void callerInformationArrives_data() {
        QTest::addColumn<QString>("moodidx");
        QTest::addColumn<int>("mood");
        // The expected pictures fit the index taken modulo ten: 13 gives 3, -3 read as 4294967293
        // gives 3, and 4294967295 gives 5.
        QTest::newRow("4") << "4" << 4;
        QTest::newRow("13") << "13" << 3;
        QTest::newRow("negative") << "-3" << 3;  // read as unsigned: 4294967293
        QTest::newRow("largest") << "4294967295" << 5;
    }
    void callerInformationArrives() {
        QFETCH(QString, moodidx);
        // Records the line id and the local flag of each ancillaryChanged signal.
        QList<QPair<uint, bool>> changed;
        connect(lines, &Lines::ancillaryChanged, [&](uint id, LineAttributes&, bool local) { changed << qMakePair(id, local); });
        QVERIFY(deliver({lineStatus(2, "on air"),
                         QString("<ancillary_data line_id=\"2\" name=\"Bo\" topic=\"Cats\" notes=\"two\" "
                                 "genderidx=\"1\" moodidx=\"%1\" mood=\"x\" local=\"true\"/>")
                             .arg(moodidx),
                         "<ancillary_data line_id=\"12\" name=\"nobody\"/>"}));
        const Line& line = lines->line(2);
        QCOMPARE(line.panel.mainText, QString("Bo"));
        // Topic and notes join as "Cats (two)", and genderidx 1 shows "M".
        QCOMPARE(line.panel.subText, QString("Cats (two)"));
        QCOMPARE(line.panel.genderText, QString("M"));
        // The mood attribute "x" does not affect the picture, which follows moodidx alone.
        QTEST(line.panel.mood, "mood");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), qMakePair(2u, true));
        // line is a const reference and render::item takes a mutable panel, hence the const_cast;
        // a non-null image shows the panel draws with the new information.
        QVERIFY(!render::item(const_cast<LinePanel&>(line.panel)).isNull());
    }

    // ---- The rows as drawn ----------------------------------------------------------

    // Fill of the caller-text area and of the AIR face, sampled on the scene.
    void rowsAsDrawn_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("location");
        QTest::addColumn<QColor>("area");
        QTest::addColumn<QColor>("answerFace");
        QTest::addColumn<QColor>("airFace");
        // grey is the face colour of the buttons a state leaves unlit; the area column gives each
        // state its own tint.
        const QColor grey(221, 221, 255), green(0, 204, 0), red(255, 0, 0), blue(0, 102, 255);
        QTest::newRow("idle") << "on hook (idle)" << 0 << QColor(221, 221, 221) << grey << grey;
        QTest::newRow("ringing") << "ringing" << 0 << QColor(221, 255, 221) << green << grey;
        QTest::newRow("on air hybrid 1") << "on air" << 0 << QColor(255, 221, 221) << grey << red;
        QTest::newRow("on air hybrid 2") << "on air" << 1 << QColor(221, 221, 255) << grey << blue;
        QTest::newRow("on hold") << "on hold" << 0 << QColor(255, 255, 221) << grey << grey;
        QTest::newRow("not installed") << "not installed" << 0 << QColor(170, 170, 170) << grey << grey;
    }
    void rowsAsDrawn() {
        QFETCH(QString, status);
        QFETCH(int, location);
        // Row 0 is used because its position is fixed at (5, 65) regardless of the line count.
        QVERIFY(deliver(lineStatus(0, status, location)));
        // A blink tick may have come since the status did (a loaded machine): each blinking
        // face shows its own colour again, as at the start of a blink cycle.
        emit lines->blink(0);
        const QImage image = render::scene(*scene, QRectF(0, 0, 1024, 768));
        // Row 0 stands at (5, 65); right of the texts inside its caller-text area.
        QTEST(render::at(image, 5 + 562, 65 + 30), "area");
        const Line& line = lines->line(0);
        // Below the lettering on each face.
        const QPointF answerFace = line.answer.mapToScene(28, 24), airFace = line.air.mapToScene(28, 24);
        QTEST(render::at(image, int(answerFace.x()), int(answerFace.y())), "answerFace");
        QTEST(render::at(image, int(airFace.x()), int(airFace.y())), "airFace");
        // The data tag names the shot with spaces turned to underscores, for example
        // row_on_air_hybrid_1.
        shoot(*scene, "row_" + QString(QTest::currentDataTag()).replace(' ', '_'));
    }

    void sixLinesAreDrawnDoubleHeight() {
        QVERIFY(deliver({"<system_status num_lines=\"6\"/>", "<ancillary_data line_id=\"1\" name=\"Ann\" moodidx=\"1\"/>", lineStatus(1, "on air"),
                         lineStatus(2, "on hold")}));
        const QImage image = render::scene(*scene, QRectF(0, 0, 1024, 768));
        // Row 1 at y 181: its caller-text area (130, 5, 438, 100) is tinted to the bottom.
        QCOMPARE(render::at(image, 5 + 562, 181 + 95), QColor(255, 221, 221));
        QCOMPARE(render::at(image, 5 + 562, 181 + 106), QColor(170, 170, 204));  // middle card below it
        // The large mood picture at (133, 7) reaches past the small one's 26 pixels.
        const QImage happy(":/icons/emoticon_happy.png");
        // The picture is 52 pixels square, twice the 26 pixels of the small one.
        QCOMPARE(happy.size(), QSize(52, 52));
        // The sampled point lies 26 pixels down inside the picture; it matches the PNG's own pixel
        // at (40, 26), so the picture is drawn at its 52-pixel size.
        QCOMPARE(render::at(image, 5 + 133 + 40, 181 + 7 + 26), happy.pixelColor(40, 26));
        // Row 2 sits at 297 = 181 + 116, and its area carries the on-hold tint.
        QCOMPARE(render::at(image, 5 + 562, 297 + 95), QColor(255, 255, 221));  // row 2 at y 297
        shoot(*scene, "six_lines");
    }
};

// Creates the application object and runs every LinesTest slot.
QTEST_MAIN(LinesTest)
#include "lines_test.moc"
