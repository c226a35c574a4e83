// The self-drawn buttons: colours and geometry as painted, the blink clock, the press
// signals and the pressed look.
#include "colorbutton.h"
#include "dropbutton.h"
#include "gothicfont.h"
#include "miscbutton.h"
#include "tests/render.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>

namespace {

// Outline, body, face and rim of each colour set.
const QColor kSets[5][4] = {
    {{51, 51, 85}, {187, 187, 221}, {221, 221, 255}, {238, 238, 255}},
    {{51, 51, 85}, {0, 51, 204}, {0, 102, 255}, {0, 119, 255}},
    {{51, 51, 85}, {204, 0, 0}, {255, 0, 0}, {255, 51, 51}},
    {{51, 51, 85}, {0, 153, 0}, {0, 204, 0}, {0, 221, 0}},
    {{51, 51, 85}, {204, 204, 0}, {255, 255, 102}, {255, 255, 204}},
};

// Sample points of a 54 x 27 button: outline (0, 0, 54, 27), body (2, 2, 49, 22),
// face (5, 6, 46, 20), pressed face (4, 4, 46, 20).
const QPoint kOutline(1, 13), kBody(27, 3), kFace(28, 16), kFaceTopOnlyWhenPressed(28, 5);

}  // namespace

// Each slot builds its own button, so no state passes between tests. Colours are checked by
// painting the item alone with render::item and sampling the points above against the rows of
// kSets.
class SurfaceButtonTest : public QObject {
    Q_OBJECT

private slots:
    // The gothic font is installed once, before the other slots, so every button with text is
    // painted with it.
    void initTestCase() { installGothicFont(); }

    // One row per colour set, 0 to 4, matching the five rows of kSets.
    void colourSets_data() {
        QTest::addColumn<int>("set");
        for (int i = 0; i < 5; ++i) QTest::addRow("set %d", i) << i;
    }
    void colourSets() {
        QFETCH(int, set);
        ColorButton b;
        // The arguments are mode, colour and blink colour: steady mode 0 with the set under test.
        // The rim is counted rather than sampled: more than 20 of the face rectangle's 920 pixels
        // (46 x 20) must have the rim colour.
        b.setColor(0, set, 0);
        const QImage image = render::item(b);
        QCOMPARE(render::at(image, kOutline.x(), kOutline.y()), kSets[set][0]);
        QCOMPARE(render::at(image, kBody.x(), kBody.y()), kSets[set][1]);
        QCOMPARE(render::at(image, kFace.x(), kFace.y()), kSets[set][2]);
        QVERIFY(render::count(image, QRect(5, 6, 46, 20), kSets[set][3]) > 20);  // the rim
    }

    void newButtonIsSteadyGrey() {
        ColorButton b;
        // A fresh button is 54 x 27, the size the sample points assume. A blink tick with no
        // setColor before it must still leave the grey face of set 0.
        QCOMPARE(b.boundingRect(), QRectF(0, 0, 54, 27));
        b.blink(1);
        QCOMPARE(render::at(render::item(b), kFace.x(), kFace.y()), kSets[0][2]);
    }

    // The set shown after each tick 0..7, the ticks following setColor.
    void blinkPhases_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("blinkColour");
        QTest::addColumn<QList<int>>("shown");
        // Slow mode 1 changes every two ticks (3, 3, 0, 0), fast mode 2 changes every tick, and
        // steady mode 0 never changes. A blink colour of 0 makes the off phase the grey set 0.
        QTest::newRow("slow green/grey") << 1 << 3 << 0 << QList<int>{3, 3, 0, 0, 3, 3, 0, 0};
        QTest::newRow("fast green/yellow") << 2 << 3 << 4 << QList<int>{3, 4, 3, 4, 3, 4, 3, 4};
        QTest::newRow("fast green/grey") << 2 << 3 << 0 << QList<int>{3, 0, 3, 0, 3, 0, 3, 0};
        QTest::newRow("steady red") << 0 << 2 << 0 << QList<int>{2, 2, 2, 2, 2, 2, 2, 2};
    }
    void blinkPhases() {
        QFETCH(int, mode);
        QFETCH(int, colour);
        QFETCH(int, blinkColour);
        QFETCH(QList<int>, shown);
        ColorButton b;
        b.setColor(mode, colour, blinkColour);
        // Each tick is followed by a fresh paint, so the sampled face shows the state after that
        // tick alone.
        for (int tick = 0; tick < shown.size(); ++tick) {
            b.blink(tick);
            QCOMPARE(render::at(render::item(b), kFace.x(), kFace.y()), kSets[shown[tick]][2]);
        }
    }

    void steadyStopsBlinkingAtOnce() {
        ColorButton b;
        // After tick 1 of fast green/yellow, current is 4 (yellow). Switching to steady set 1 must
        // change current at once, with no tick, and ticks 2 to 5 must not bring yellow back.
        b.setColor(2, 3, 4);
        b.blink(1);
        QCOMPARE(b.current, 4);
        b.setColor(0, 1, 0);
        QCOMPARE(b.current, 1);
        for (int tick = 2; tick < 6; ++tick) b.blink(tick);
        QCOMPARE(render::at(render::item(b), kFace.x(), kFace.y()), kSets[1][2]);
    }

    void rotationOffsets() {
        // A ColorButton built with true is turned -45 degrees and placed at (-6, 31). A DropButton
        // gets the same angle at (13, 20), and the default ColorButton stays unrotated.
        ColorButton rotated(true);
        QCOMPARE(rotated.rotation(), -45.0);
        QCOMPARE(rotated.pos(), QPointF(-6, 31));
        DropButton drop;
        QCOMPARE(drop.rotation(), -45.0);
        QCOMPARE(drop.pos(), QPointF(13, 20));
        QCOMPARE(ColorButton().rotation(), 0.0);
    }

    // Size 40 (drop): body (2, 2, 36, 36), face (4, 5, 34, 34); size 44 (misc): body
    // (2, 2, 40, 40), face (4, 6, 38, 38); size 38: body (1, 1, 35, 35), face (4, 5, 33, 33).
    void roundButtons_data() {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("outline");
        QTest::addColumn<QColor>("body");
        QTest::addColumn<QColor>("face");
        QTest::addColumn<QPoint>("bodyPoint");
        QTest::newRow("drop 40") << true << 40 << QColor(51, 51, 85) << QColor(153, 0, 0) << QColor(255, 0, 51)
                                 << QPoint(20, 3);
        QTest::newRow("misc 44") << false << 44 << QColor(17, 17, 17) << QColor(51, 51, 51) << QColor(68, 68, 68)
                                 << QPoint(22, 3);
        QTest::newRow("misc 38") << false << 38 << QColor(17, 17, 17) << QColor(51, 51, 51) << QColor(68, 68, 68)
                                 << QPoint(19, 2);
    }
    void roundButtons() {
        QFETCH(bool, drop);
        QFETCH(int, size);
        QFETCH(QColor, outline);
        QFETCH(QColor, body);
        QFETCH(QColor, face);
        QFETCH(QPoint, bodyPoint);
        // Both kinds are held as SurfaceButton so the same checks apply. size is set before the
        // first paint, so boundingRect and the drawing follow it.
        std::unique_ptr<SurfaceButton> b;
        if (drop) {
            auto* d = new DropButton;
            d->size = size;
            b.reset(d);
        } else {
            auto* m = new MiscButton;
            m->size = size;
            b.reset(m);
        }
        QCOMPARE(b->boundingRect(), QRectF(0, 0, size, size));
        const QImage image = render::item(*b);
        // The outline sample sits on the left edge, halfway down: (0, 20) for size 40.
        QCOMPARE(render::at(image, 0, size / 2), outline);
        QCOMPARE(render::at(image, bodyPoint.x(), bodyPoint.y()), body);
        // For size 40 this samples (22, 32), low enough to miss the label.
        QCOMPARE(render::at(image, size / 2 + 2, size - 8), face);  // below the text
    }

    void pressAndReleaseSignalInOrder() {
        // A shown view is needed so the mouse events pass through the scene to the item.
        QGraphicsScene scene(0, 0, 200, 100);
        QGraphicsView view(&scene);
        view.setFixedSize(220, 120);
        view.show();
        ColorButton b;
        b.setPos(50, 30);
        scene.addItem(&b);
        QStringList events;
        connect(&b, &SurfaceButton::buttonPressed, [&] { events << "pressed"; });
        connect(&b, &SurfaceButton::buttonReleased, [&] { events << "released"; });

        const QPoint on = view.mapFromScene(b.mapToScene(kFace));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, on);
        QVERIFY(b.pressed);
        const QImage down = render::item(b);
        // While pressed, the face moves up to (4, 4, 46, 20), so (28, 5) turns face-coloured.
        // After release, the same point shows the body colour again.
        QCOMPARE(render::at(down, kFaceTopOnlyWhenPressed.x(), kFaceTopOnlyWhenPressed.y()), kSets[0][2]);
        // Released elsewhere: the button still gets it.
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(QPointF(5, 5)));
        QCOMPARE(events, (QStringList{"pressed", "released"}));
        QVERIFY(!b.pressed);
        QCOMPARE(render::at(render::item(b), kFaceTopOnlyWhenPressed.x(), kFaceTopOnlyWhenPressed.y()), kSets[0][1]);

        // A right-button press and release must add nothing to events: only the left button emits
        // the signals.
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, on);
        QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, on);
        QCOMPARE(events.size(), 2);
    }
};

QTEST_MAIN(SurfaceButtonTest)
#include "surfacebutton_test.moc"
