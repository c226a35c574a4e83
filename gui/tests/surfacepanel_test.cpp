// The panels as drawn: the artwork they load, the card look, a line row in each state,
// hover and the caller-area hit test, and the other four cards.
#include "chatpanel.h"
#include "gothicfont.h"
#include "infopanel.h"
#include "linepanel.h"
#include "offlinepanel.h"
#include "tests/render.h"
#include "toppanel.h"

#include <QFontInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Fill colours the pixel checks expect: the card, the middle card, the middle card of a selected
// row, and the background.
const QColor kCard(204, 204, 238), kMiddle(170, 170, 204), kMiddleSelected(136, 136, 170), kWhite(255, 255, 255);

// A point of a single-height row's caller-text area clear of every text and picture.
const QPoint kAreaPoint(562, 30);

// The event goes to the panel through its scene, so the panel must already be added to one.
void hover(LinePanel& panel, QEvent::Type type, const QPointF& at) {
    QGraphicsSceneHoverEvent event(type);
    event.setPos(at);
    panel.scene()->sendEvent(&panel, &event);
}

}  // namespace

class SurfacePanelTest : public QObject {
    Q_OBJECT

private slots:
    // Installed before any test asks for the gothic font.
    void initTestCase() { installGothicFont(); }

    void gothicIsUrwGothic() {
        const QString family = QFontInfo(gothicFont(14, true)).family();
        // On failure the message shows which family was found instead.
        QVERIFY2(family.startsWith("URW Gothic"), qPrintable(family));
    }

    void artwork_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("maker") << ":/icons/velmark_logo_300.png" << QSize(300, 56);
        QTest::newRow("product") << ":/icons/nubra_logo_300.png" << QSize(300, 61);
        QTest::newRow("maker small") << ":/icons/velmark_logo_100.png" << QSize(100, 19);
        QTest::newRow("product small") << ":/icons/nubra_logo_100.png" << QSize(100, 20);
        QTest::newRow("gear") << ":/icons/gear.png" << QSize(24, 24);
        // Every mood has a large and a small picture. Moods 6 and 9 differ from the 52 and 26
        // square size: 6 is 53 by 53 large, and 9 is 52 by 58 large and 26 by 29 small.
        for (int mood = 0; mood < SurfacePanel::kMoods; ++mood) {
            const QSize large = mood == 6 ? QSize(53, 53) : mood == 9 ? QSize(52, 58) : QSize(52, 52);
            const QSize small = mood == 9 ? QSize(26, 29) : QSize(26, 26);
            QTest::addRow("mood %d", mood) << SurfacePanel::moodIconPath(mood, false) << large;
            QTest::addRow("mood %d small", mood) << SurfacePanel::moodIconPath(mood, true) << small;
        }
    }
    void artwork() {
        QFETCH(QString, path);
        const QImage image(path);
        QTEST(image.size(), "size");
        // The pictures are drawn over coloured fills, so each must carry transparency.
        QVERIFY(image.hasAlphaChannel());
    }

    void panelsLoadTheirPictures() {
        TopPanel panel;
        // The sizes repeat rows of artwork_data, showing that TopPanel loads those same files.
        QCOMPARE(panel.makerLogo.size(), QSize(300, 56));
        QCOMPARE(panel.productLogoSmall.size(), QSize(100, 20));
        QCOMPARE(panel.moodIcons[6].size(), QSize(53, 53));
        QCOMPARE(panel.moodIconsSmall[9].size(), QSize(26, 29));
    }

    // Fill of the caller-text area by state; mood picture only in states 1 to 4.
    void lineStates_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<bool>("mood");
        // Any state outside 0 to 5, such as 7, paints like idle.
        QTest::newRow("idle") << 0 << false << QColor(221, 221, 221) << false;
        QTest::newRow("hybrid 1") << 1 << false << QColor(255, 221, 221) << true;
        QTest::newRow("held") << 2 << false << QColor(255, 255, 221) << true;
        QTest::newRow("busy") << 3 << false << QColor(221, 255, 221) << true;
        QTest::newRow("hybrid 2") << 4 << false << QColor(221, 221, 255) << true;
        QTest::newRow("unavailable") << 5 << false << QColor(170, 170, 170) << false;
        QTest::newRow("state 7 as idle") << 7 << false << QColor(221, 221, 221) << false;
        QTest::newRow("idle hovered") << 0 << true << QColor(238, 238, 238) << false;
        QTest::newRow("busy hovered") << 3 << true << QColor(238, 255, 238) << true;
        // Hover lightens idle and busy but leaves unavailable unchanged.
        QTest::newRow("unavailable hovered") << 5 << true << QColor(170, 170, 170) << false;
    }
    void lineStates() {
        QFETCH(int, state);
        QFETCH(bool, hovered);
        QFETCH(bool, mood);
        LinePanel panel;
        panel.setState(state);
        panel.setHovered(hovered);
        // Mood 1 draws the happy face, which the checks below look for.
        panel.mood = 1;
        const QImage image = render::item(panel);
        QTEST(render::at(image, kAreaPoint.x(), kAreaPoint.y()), "fill");
        const QImage happy(":/icons/emoticon_happy_26.png");
        const QColor faceCentre = happy.pixelColor(13, 13);
        // The centre pixel must be opaque, so the drawn pixel equals the source exactly and no
        // blending with the fill can match by chance.
        QCOMPARE(faceCentre.alpha(), 255);
        // The small face is drawn at (133, 7); its centre (13, 13) therefore lands at (146, 20).
        QCOMPARE(render::at(image, 133 + 13, 7 + 13) == faceCentre, mood);
        // Left card, middle card and right card, sampled at x 20, 110 and 655.
        QCOMPARE(render::at(image, 20, 27), kCard);
        QCOMPARE(render::at(image, 110, 27), kMiddle);
        QCOMPARE(render::at(image, 655, 27), kCard);
        // The outline is 2 wide, 3 while hovered: row 6 lies inside only the wider one.
        QFETCH(QColor, fill);
        QCOMPARE(render::at(image, 300, 6), hovered ? QColor(Qt::black) : QColor(fill));
    }

    void selectedRowDarkensTheMiddleCard() {
        LinePanel panel;
        panel.rowSelected = true;
        QCOMPARE(render::at(render::item(panel), 110, 27), kMiddleSelected);
    }

    void doubleHeight() {
        LinePanel panel;
        panel.setDoubleHeight(true);
        panel.setState(2);
        panel.mood = 1;
        // Double height makes the row 110 tall while keeping its width of 680.
        QCOMPARE(panel.boundingRect(), QRectF(0, 0, 680, 110));
        const QImage image = render::item(panel);
        QCOMPARE(render::at(image, 562, 100), QColor(255, 255, 221));
        QCOMPARE(render::at(image, 20, 100), kCard);
        const QImage happy(":/icons/emoticon_happy.png");
        // A double-height row draws the full-size face at the same corner and compares pixel (40,
        // 26).
        QCOMPARE(render::at(image, 133 + 40, 7 + 26), happy.pixelColor(40, 26));
    }

    void utilityMark() {
        LinePanel panel;
        QVERIFY(panel.utility);
        // The rectangle where the utility mark is drawn; black pixels appear there only while
        // `utility` is set.
        const QRect mark(62, 38, 20, 14);
        QVERIFY(render::count(render::item(panel), mark, Qt::black) > 0);
        panel.utility = false;
        QCOMPARE(render::count(render::item(panel), mark, Qt::black), 0);
    }

    void hitTest_data() {
        QTest::addColumn<bool>("doubleHeight");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        // The single-height caller area runs from x 130 to 568 inclusive and down to y 50; each
        // row probes one side just inside or just outside.
        QTest::newRow("top left") << false << QPointF(130, 5) << true;
        QTest::newRow("bottom right") << false << QPointF(568, 50) << true;
        QTest::newRow("below") << false << QPointF(568, 51) << false;
        QTest::newRow("left of it") << false << QPointF(129, 20) << false;
        QTest::newRow("right of it") << false << QPointF(569, 20) << false;
        // Double height extends the area down past y 100.
        QTest::newRow("double height") << true << QPointF(300, 100) << true;
    }
    void hitTest() {
        QFETCH(bool, doubleHeight);
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        QGraphicsScene scene;
        LinePanel panel;
        panel.setDoubleHeight(doubleHeight);
        scene.addItem(&panel);
        // The panel emits `selected` only for a press inside the caller area.
        QSignalSpy selected(&panel, &LinePanel::selected);
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setPos(point);
        press.setButton(Qt::LeftButton);
        scene.sendEvent(&panel, &press);
        QCOMPARE(selected.count(), inside ? 1 : 0);
        // The panel is taken off the scene before both stack objects go out of scope.
        scene.removeItem(&panel);
    }

    void hoverLightsTheCallerArea() {
        QGraphicsScene scene;
        LinePanel panel;
        scene.addItem(&panel);
        hover(panel, QEvent::GraphicsSceneHoverEnter, QPointF(200, 20));
        QVERIFY(panel.hovered);
        // x 569 is still on the item but outside the caller area, so hover turns off without any
        // leave event.
        hover(panel, QEvent::GraphicsSceneHoverMove, QPointF(569, 20));
        QVERIFY(!panel.hovered);
        hover(panel, QEvent::GraphicsSceneHoverMove, QPointF(300, 30));
        QVERIFY(panel.hovered);
        hover(panel, QEvent::GraphicsSceneHoverLeave, QPointF(300, 30));
        QVERIFY(!panel.hovered);
        scene.removeItem(&panel);
    }

    void infoPanel() {
        InfoPanel panel;
        QCOMPARE(panel.boundingRect(), QRectF(0, 0, 325, 360));
        QCOMPARE(panel.title(), QString("Select a Line"));
        const QImage neutral(":/icons/emoticon_neutral_26.png");
        // With no line the card shows the neutral face at (272, 190).
        QCOMPARE(render::at(render::item(panel), 272 + 13, 190 + 13), neutral.pixelColor(13, 13));
        panel.lineId = 4;
        panel.noLine = false;
        panel.mood = 4;
        QCOMPARE(panel.title(), QString("Line 5 Information"));
        const QImage angry(":/icons/emoticon_angry_26.png");
        const QImage image = render::item(panel);
        // Mood 4 swaps the face at the same place for the angry one.
        QCOMPARE(render::at(image, 272 + 13, 190 + 13), angry.pixelColor(13, 13));
        QCOMPARE(render::at(image, 300, 340), kCard);
    }

    void topPanel() {
        TopPanel panel;
        QCOMPARE(panel.boundingRect(), QRectF(0, 0, 1012, 53));
        panel.addressText = "10.77.0.9";
        const QImage image = render::item(panel);
        QCOMPARE(render::at(image, 300, 45), kCard);
        // x 683 falls in the gap between the two cards.
        QCOMPARE(render::at(image, 683, 27), kWhite);  // between the two cards
        QCOMPARE(render::at(image, 700, 45), kCard);
        const QRect address(570, 26, 100, 12);
        // The address is drawn in a grey-blue ink inside this box.
        QVERIFY(render::count(image, address, QColor(102, 102, 136)) > 0);
        QVERIFY(!render::uniform(image, QRect(900, 5, 100, 19), kCard));  // the small logos
    }

    void chatAndOfflineCards() {
        ChatPanel chat;
        QCOMPARE(chat.boundingRect(), QRectF(0, 0, 325, 325));
        const QImage chatImage = render::item(chat);
        QCOMPARE(render::at(chatImage, 160, 200), kCard);
        QVERIFY(render::count(chatImage, QRect(0, 0, 325, 30), Qt::black) > 0);  // the title

        OfflinePanel offline;
        QCOMPARE(offline.statusText, QString("Connecting..."));
        // The offline card's rectangle starts at (256, 240), so the checks use those coordinates:
        // x 250 lies left of it and shows white.
        QCOMPARE(offline.boundingRect(), QRectF(256, 240, 512, 256));
        const QImage image = render::item(offline);
        QCOMPARE(render::at(image, 270, 480), kCard);
        QCOMPARE(render::at(image, 250, 300), kWhite);
        QVERIFY(!render::uniform(image, QRect(362, 250, 300, 56), kCard));  // the maker logo
        // Black pixels in this band show the status text is drawn.
        QVERIFY(render::count(image, QRect(262, 390, 500, 30), Qt::black) > 0);
    }
};

QTEST_MAIN(SurfacePanelTest)
#include "surfacepanel_test.moc"
