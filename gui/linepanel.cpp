/*
 * Draws a line row as a card with a rounded row background and a caller-text area whose fill shows
 * the state, then the line number, optional U mark, mood picture, gender, timer and caller texts.
 * All geometry depends on doubleHeight and rowUnits, which setDoubleHeight sets together. Hover
 * and press events are tested against the caller-text rectangle: the fill lightens while the
 * pointer is inside, and a press there emits selected().
 */
#include "linepanel.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

LinePanel::LinePanel(QGraphicsItem* parent) : SurfacePanel(parent) { setAcceptHoverEvents(true); }

// Width 680 and 55 per row unit, so 55 single and 110 double; paint draws the card in this same
// box.
QRectF LinePanel::boundingRect() const { return QRectF(0, 0, 680, 55 * rowUnits); }

QRectF LinePanel::callerArea() const { return QRectF(130, 5, 438, doubleHeight ? 100 : 45); }
QRectF LinePanel::mainRect() const { return doubleHeight ? QRectF(140, 58, 420, 28) : QRectF(170, 10, 275, 18); }
QRectF LinePanel::subRect() const { return doubleHeight ? QRectF(140, 78, 420, 28) : QRectF(170, 27, 385, 18); }
QRectF LinePanel::genderRect() const { return doubleHeight ? QRectF(190, 28, 30, 12) : QRectF(140, 34, 30, 12); }
QRectF LinePanel::timeRect() const { return QRectF(455, 10, 100, doubleHeight ? 28 : 18); }

bool LinePanel::hitsCallerArea(const QPointF& pt) const {
    // The hit test spans x 130 to 568 and y 5 to 50 per row unit, so at single height it matches
    // callerArea.
    return pt.x() >= 130 && pt.y() >= 5 && pt.x() <= 568 && pt.y() <= 50.0 * rowUnits;
}

void LinePanel::setState(int s) {
    state = s;
    // The state changes only the caller-area fill and the mood picture, so only that area is
    // repainted.
    update(callerArea());
}

void LinePanel::setLineNumber(int number) {
    lineNumber = number;
    update(QRectF(62, 5, 40, 18));
}

void LinePanel::setMainText(const QString& text) {
    mainText = text;
    update(mainRect());
}

void LinePanel::setSubText(const QString& text) {
    subText = text;
    update(subRect());
}

void LinePanel::setCallerTexts(const QString& main, const QString& sub) {
    setMainText(main);
    setSubText(sub);
}

void LinePanel::setGenderText(const QString& text) {
    genderText = text;
    update(genderRect());
}

void LinePanel::setTimeText(const QString& text) {
    timeText = text;
    update(timeRect());
}

void LinePanel::setTexts(const QString& main, const QString& sub, const QString& gender, const QString& time) {
    setMainText(main);
    setSubText(sub);
    setGenderText(gender);
    setTimeText(time);
}

void LinePanel::setHovered(bool h) {
    // An unchanged hover is ignored, so pointer moves inside the area do not repaint on every
    // event.
    if (h == hovered) return;
    hovered = h;
    update(callerArea());
}

void LinePanel::setDoubleHeight(bool d) {
    // prepareGeometryChange must come before rowUnits changes, since boundingRect reads it;
    // otherwise the scene keeps the old outline.
    prepareGeometryChange();
    doubleHeight = d;
    rowUnits = d ? 2 : 1;
    update();
}

void LinePanel::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // A press outside the caller-text area does nothing.
    if (hitsCallerArea(event->pos())) emit selected();
}

void LinePanel::hoverMoveEvent(QGraphicsSceneHoverEvent* event) { setHovered(hitsCallerArea(event->pos())); }

// Entering straight onto the caller area lights it without waiting for a move.
void LinePanel::hoverEnterEvent(QGraphicsSceneHoverEvent* event) { hoverMoveEvent(event); }

void LinePanel::hoverLeaveEvent(QGraphicsSceneHoverEvent*) { setHovered(false); }

void LinePanel::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    const qreal height = 55 * rowUnits;
    drawCard(*p, QRectF(0, 0, 680, height));

    // The selected row gets the darker background.
    p->setBrush(rowSelected ? QColor(136, 136, 170) : QColor(170, 170, 204));
    p->setPen(QPen(QColor(204, 204, 238), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p->drawRoundedRect(QRectF(55, 0, 575, height), 10, 10);

    // Hovering lifts the pale channels from 221 to 238: a held row is (255, 255, 221), hovered
    // (255, 255, 238); Unavailable stays grey either way.
    const int l = hovered ? 238 : 221;
    QColor fill(l, l, l);
    switch (state) {
    case OnAirHybrid1: fill = QColor(255, l, l); break;
    case Held: fill = QColor(255, 255, l); break;
    case Busy: fill = QColor(l, 255, l); break;
    case OnAirHybrid2: fill = QColor(l, l, 255); break;
    case Unavailable: fill = QColor(170, 170, 170); break;
    default: break;
    }
    p->setBrush(fill);
    p->setPen(QPen(Qt::black, hovered ? 3 : 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p->drawRoundedRect(callerArea(), 5, 5);

    p->setPen(Qt::black);
    p->setFont(gothic(16, true));
    p->drawText(QRectF(62, 5, 40, 18), Qt::AlignLeft, QString::number(lineNumber));
    if (utility) {
        p->setFont(gothic(12, false));
        // The U mark moves below the taller caller area at double height.
        p->drawText(doubleHeight ? QRectF(62, 90, 20, 14) : QRectF(62, 38, 20, 14), Qt::AlignLeft, "U");
    }
    // The mood picture appears for states 1 to 4, so never for Idle or Unavailable.
    if (state >= OnAirHybrid1 && state <= OnAirHybrid2) drawMood(*p, QPointF(133, 7), mood, !doubleHeight);

    p->setFont(gothic(12, true));
    p->drawText(genderRect(), Qt::AlignLeft, genderText);
    p->setFont(gothic(doubleHeight ? 18 : 14, true));
    p->drawText(timeRect(), Qt::AlignRight, timeText);
    p->setFont(gothic(doubleHeight ? 20 : 14, true));
    p->drawText(mainRect(), Qt::AlignLeft, mainText);
    p->setFont(gothic(doubleHeight ? 20 : 14, false));
    p->drawText(subRect(), Qt::AlignRight, subText);
}
