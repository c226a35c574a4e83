// The top bar: the association it sends at login and on every choice, what the surface
// documents do to the "Surfaces" menu and the buttons, the request of each button, and
// the interface address.
#include "gothicfont.h"
#include "line.h"
#include "lines.h"
#include "surface.h"
#include "tests/screenfixture.h"
#include "top.h"

#include <QAction>
#include <QGraphicsScene>
#include <QPalette>
#include <QTest>

namespace {

// The document a cleared handset id produces, sent for entries 4 and up.
const QString kNoHandset = "<set_handset_id id=\"none\"/>";
QString config(int surface) { return QString("<set_config surface=\"%1\"/>").arg(surface); }
QString handset(int id) { return QString("<set_handset_id id=\"%1\"/>").arg(id); }
QString surfaceStatus(const QString& id, bool online, const QString& type) {
    return QString("<surface_status id=\"%1\" online=\"%2\" type=\"%3\"/>").arg(id, online ? "true" : "false", type);
}

}  // namespace

// Uses the fixture's scene, connection, lines and server; a new Top is built and logged in for
// each test.
class TopTest : public QObject, ScreenFixture {
    Q_OBJECT

    QPalette palette;
    Top* top = nullptr;
    // The last associationChanged the Top emitted, kept so the tests can check it.
    bool linesAssociated = false;
    Surface* linesSurface = nullptr;

    // Triggering a checkable action toggles it, just as a menu click does.
    void choose(int entry) { top->surfaceActions[entry]->trigger(); }
    QString visibleButtons() {
        QString v;
        // The letters N, B, P and A name the visible buttons in that order.
        if (top->next.isVisible()) v += "N";
        if (top->busy.isVisible()) v += "B";
        if (top->prio.isVisible()) v += "P";
        if (top->aa.isVisible()) v += "A";
        return v;
    }

private slots:
    void initTestCase() { installGothicFont(); }

    void init() {
        setUpScreen(true);
        // Top is built before logIn, so the login's association documents come from it.
        top = new Top(nullptr, scene, &palette, connection, lines);
        connect(top, &Top::associationChanged, [this](bool a, Surface* s) {
            linesAssociated = a;
            linesSurface = s;
        });
        QVERIFY(logIn());
    }
    void cleanup() {
        // Top goes before the screen, because its items stand on the fixture's scene.
        delete top;
        tearDownScreen();
    }

    void loginSendsTheAssociation() {
        // The default entry 4 is a role and not a handset, so login sends the cleared id and then
        // config 4.
        QCOMPARE(server->loginDocuments, (QStringList{kNoHandset, config(4)}));
        QVERIFY(linesAssociated);
        QCOMPARE(linesSurface, &top->surfaces[4]);
        QCOMPARE(lines->line(0).surface, &top->surfaces[4]);
        QVERIFY(top->surfaceActions[4]->isChecked());
        QCOMPARE(visibleButtons(), QString("NBPA"));
        QCOMPARE(top->surfaceActions[0]->text(), QString("1: Unknown"));
        QVERIFY(!top->surfaceActions[0]->isEnabled());
    }

    // The entries are numbered from 1 before any surface reports and after.
    void menuNumbersTheSurfacesFromOne() {
        const auto texts = [this] {
            QStringList t;
            for (QAction* a : top->surfaceActions) t << a->text();
            return t;
        };
        QCOMPARE(texts(), (QStringList{"1: Unknown", "2: Unknown", "3: Unknown", "4: Unknown", "NONE: Studio",
                                       "NONE: Screener"}));
        // Surface id 0 becomes entry "1", and an offline surface of another type reads "Offline".
        QVERIFY(deliver({surfaceStatus("0", true, "studio"), surfaceStatus("2", false, "xml")}));
        QCOMPARE(texts(), (QStringList{"1: Studio", "2: Unknown", "3: Offline", "4: Unknown", "NONE: Studio",
                                       "NONE: Screener"}));
    }

    // The request of each button. `before` is delivered first; `select` a line id (-1 none).
    void buttonRequests_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("entry");  // the menu entry chosen first, -1 none
        QTest::addColumn<int>("select");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("documents");
        const QString system = "<system_status num_lines=\"12\" aa_enabled=\"%1\" busied_out=\"%2\"/>";
        QTest::newRow("AA on") << QStringList{system.arg("false", "false")} << -1 << -1 << "AA"
                               << QStringList{"<change_global_state enabled=\"true\" state=\"aa\"/>"};
        QTest::newRow("AA off") << QStringList{system.arg("true", "false")} << -1 << -1 << "AA"
                                << QStringList{"<change_global_state enabled=\"false\" state=\"aa\"/>"};
        QTest::newRow("BUSY") << QStringList{} << -1 << -1 << "BUSY"
                              << QStringList{"<change_line_state command=\"busy\" line_id=\"unlocked\"/>"};
        QTest::newRow("UN-BUSY") << QStringList{system.arg("false", "true")} << -1 << -1 << "BUSY"
                                 << QStringList{"<change_line_state command=\"unbusy\" line_id=\"unlocked\"/>"};
        // Without a prior selection PRIO sends nothing.
        QTest::newRow("PRIO before a selection") << QStringList{} << -1 << -1 << "PRIO" << QStringList{};
        QTest::newRow("PRIO on line 4") << QStringList{} << -1 << 3 << "PRIO"
                                        << QStringList{"<change_line_flags flag=\"priority\" line_id=\"3\" "
                                                       "state=\"true\"/>"};
        QTest::newRow("NEXT at a studio") << QStringList{} << -1 << -1 << "NEXT"
                                          << QStringList{"<change_line_state command=\"air\" line_id=\"priority\"/>"};
        // Entry 5 is the screener role, so NEXT sends nothing there.
        QTest::newRow("NEXT at a screener") << QStringList{} << 5 << -1 << "NEXT" << QStringList{};
        // Hardware surface 2, once reported online as a studio and chosen, lets NEXT send.
        QTest::newRow("NEXT at a studio surface")
            << QStringList{surfaceStatus("2", true, "studio")} << 2 << -1 << "NEXT"
            << QStringList{"<change_line_state command=\"air\" line_id=\"priority\"/>"};
    }
    void buttonRequests() {
        QFETCH(QStringList, before);
        QFETCH(int, entry);
        QFETCH(int, select);
        QFETCH(QString, button);
        QVERIFY(deliver(before));
        if (entry >= 0) choose(entry);
        if (select >= 0) emit lines->line(select).panel.selected();
        // Emptying what was already sent leaves only the button's own documents for the
        // comparison.
        sent();
        if (button == "AA") emit top->aa.buttonPressed();
        if (button == "BUSY") emit top->busy.buttonPressed();
        if (button == "PRIO") emit top->prio.buttonPressed();
        if (button == "NEXT") emit top->next.buttonPressed();
        QTEST(sent(), "documents");
    }

    void systemStatusLightsAAAndLabelsBusy() {
        QVERIFY(deliver({"<system_status aa_enabled=\"true\" busied_out=\"true\"/>"}));
        QCOMPARE(top->aa.colour, int(ColorButton::Red));
        QCOMPARE(top->aa.mode, 0);
        QCOMPARE(top->busy.text, QString("UN-\nBUSY"));
        // A bare system_status returns AA to grey and the label to BUSY.
        QVERIFY(deliver({"<system_status/>"}));
        QCOMPARE(top->aa.colour, int(ColorButton::Grey));
        QCOMPARE(top->busy.text, QString("BUSY"));
    }

    // Each entry whose check changed sends the association once.
    void choosingTheScreenerRole() {
        choose(5);
        // Entries 4 and 5 both toggle, and both resulting associations carry 5.
        QCOMPARE(sent(), (QStringList{kNoHandset, config(5), kNoHandset, config(5)}));
        // The screener role hides NEXT, which needs a studio.
        QCOMPARE(visibleButtons(), QString("BPA"));
        QCOMPARE(linesSurface, &top->surfaces[5]);
    }

    void surfaceDocumentsLabelTheMenu_data() {
        QTest::addColumn<QStringList>("documents");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("studio online") << QStringList{surfaceStatus("2", true, "studio")} << "3: Studio" << true;
        QTest::newRow("screener online") << QStringList{surfaceStatus("2", true, "screener")} << "3: Screener"
                                         << true;
        // A studio that goes offline keeps its label but is disabled.
        QTest::newRow("studio goes offline")
            << QStringList{surfaceStatus("2", true, "studio"), surfaceStatus("2", false, "studio")} << "3: Studio"
            << false;
        QTest::newRow("other type offline") << QStringList{surfaceStatus("2", false, "xml")} << "3: Offline" << false;
        // An online surface of another type stays "Unknown" but is enabled.
        QTest::newRow("other type online") << QStringList{surfaceStatus("2", true, "xml")} << "3: Unknown" << true;
        // Rejected ids leave entry 2 at its initial label, still disabled.
        QTest::newRow("none is ignored") << QStringList{surfaceStatus("none", true, "studio")} << "3: Unknown"
                                         << false;
        QTest::newRow("id 6 is ignored") << QStringList{surfaceStatus("6", true, "studio")} << "3: Unknown" << false;
    }
    void surfaceDocumentsLabelTheMenu() {
        QFETCH(QStringList, documents);
        QVERIFY(deliver(documents));
        QTEST(top->surfaceActions[2]->text(), "label");
        QTEST(top->surfaceActions[2]->isEnabled(), "enabled");
    }

    void associatedSurfaceGoesOffline() {
        QVERIFY(deliver({surfaceStatus("1", true, "studio")}));
        choose(1);
        // A pair is sent for entry 4 losing its check and another for entry 1 gaining it.
        QCOMPARE(sent(), (QStringList{handset(1), config(1), handset(1), config(1)}));
        QCOMPARE(visibleButtons(), QString("NBPA"));

        QVERIFY(deliver({surfaceStatus("1", false, "studio")}));
        QVERIFY(!top->surfaceActions[1]->isChecked());
        // The pair is sent as the check drops, so it still names surface 1.
        QCOMPARE(sent(), (QStringList{handset(1), config(1)}));
        QCOMPARE(top->associationIndex, 6);
        QCOMPARE(visibleButtons(), QString("A"));
        QVERIFY(!lines->line(3).associated);

        // The next login sends no association at all; the replayed 6 selects the studio role.
        connection->setState(IPCObject::IPC_LOGGED_IN);
        // The index is still kNoAssociation, so 6 goes out as the surface.
        QCOMPARE(sent(), (QStringList{kNoHandset, config(6)}));
        QVERIFY(deliver({config(6)}));
        QVERIFY(top->surfaceActions[4]->isChecked());
        QCOMPARE(top->associationIndex, 4);
        QCOMPARE(visibleButtons(), QString("NBPA"));
    }

    void storedConfigSelectsItsEntry_data() {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<int>("entry");
        QTest::newRow("screener") << "5" << 5;
        // Values above 5 fall back to the studio role of entry 4.
        QTest::newRow("out of range") << "9" << 4;
        // A value that cannot be read selects entry 0.
        QTest::newRow("unreadable") << "x" << 0;
    }
    void storedConfigSelectsItsEntry() {
        QFETCH(QString, surface);
        QFETCH(int, entry);
        QVERIFY(deliver({QString("<set_config surface=\"%1\"/>").arg(surface)}));
        QVERIFY(top->surfaceActions[entry]->isChecked());
        QCOMPARE(top->associationIndex, entry);
        const QStringList docs = sent();
        QVERIFY(!docs.isEmpty());
        // The handler always ends by sending the association, so the last document names the
        // chosen entry.
        QCOMPARE(docs.last(), config(entry));
    }

    void interfaceAddress() {
        QCOMPARE(Top::interfaceAddress("lo"), QString("127.0.0.1"));
        QCOMPARE(Top::interfaceAddress("nosuch0"), QString());
        // Unknown names and over-long names both yield an empty address.
        QCOMPARE(Top::interfaceAddress("a-name-longer-than-fifteen"), QString());
    }

    // The positions and sizes match those set in Top's constructor.
    void layout() {
        QCOMPARE(top->panel.pos(), QPointF(5, 5));
        QCOMPARE(top->next.pos(), QPointF(15, 10));
        QCOMPARE(top->busy.pos(), QPointF(70, 10));
        QCOMPARE(top->prio.pos(), QPointF(125, 14));
        QCOMPARE(top->prio.boundingRect(), QRectF(0, 0, 38, 38));
        QCOMPARE(top->aa.pos(), QPointF(175, 18));
        QCOMPARE(top->aa.boundingRect(), QRectF(0, 0, 30, 30));
    }
};

QTEST_MAIN(TopTest)
#include "top_test.moc"
