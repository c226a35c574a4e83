/*
 * Draws a round button from one of five colour sets, and makes it blink between two of them.
 * setColor picks the set, the blink set and the mode. blink is then fed a counter and switches the
 * shown set on ticks that fall on the period. paint draws from the set shown.
 */
#include "colorbutton.h"

#include <QPainter>

// Each set holds, in order, the rim, the inner ring, the face and the face's outline.
const QColor ColorButton::kSets[5][4] = {
    {{51, 51, 85}, {187, 187, 221}, {221, 221, 255}, {238, 238, 255}},  // grey
    {{51, 51, 85}, {0, 51, 204}, {0, 102, 255}, {0, 119, 255}},         // blue
    {{51, 51, 85}, {204, 0, 0}, {255, 0, 0}, {255, 51, 51}},            // red
    {{51, 51, 85}, {0, 153, 0}, {0, 204, 0}, {0, 221, 0}},              // green
    {{51, 51, 85}, {204, 204, 0}, {255, 255, 102}, {255, 255, 204}},    // yellow
};

ColorButton::ColorButton(bool rotated, QGraphicsItem* parent) : SurfaceButton(parent) {
    if (rotated) {
        setRotation(-45);
        moveBy(-(width / 8), height + height / 6);
    }
}

// Only the owners' constants reach here; an index outside the table shows grey rather
// than reading past it.
int ColorButton::checkedSet(int index) { return index >= 0 && index < 5 ? index : Grey; }

void ColorButton::setColor(int newMode, int newColour, int newBlinkColour) {
    mode = newMode;
    colour = checkedSet(newColour);
    blinkColour = checkedSet(newBlinkColour);
    blinking = false;
    // Other modes leave blinking false, so blink does nothing and the button stays on colour.
    if (mode == SlowBlink) {
        period = 2;
        blinking = true;
    } else if (mode == FastBlink) {
        period = 1;
        blinking = true;
    }
    current = colour;
    update();
}

void ColorButton::blink(int b) {
    if (!blinking || b % period != 0) return;
    // Example, slow blink (period 2): ticks 2, 6 and 10 show the blink set, ticks 4 and 8 the main
    // set, and odd ticks change nothing.
    current = (b % (2 * period) != 0) ? blinkColour : colour;
    update();
}

QRectF ColorButton::boundingRect() const { return QRectF(0, 0, width, height); }

void ColorButton::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    const QColor* c = kSets[current];
    const int w = width, h = height;
    p->setBrush(c[0]);
    p->setPen(c[0]);
    p->drawEllipse(QRect(0, 0, w, h));
    p->setBrush(c[1]);
    p->setPen(c[1]);
    p->drawEllipse(QRect(w / 20, w / 20, w - w / 10, h - w / 10));
    // When pressed, the face moves to a smaller offset.
    const QPoint offset = pressed ? QPoint(w / 11, w / 11) : QPoint(w / 10, w / 8);
    const QRect face(offset, QSize(int(0.95 * (w - w / 10)), int(0.95 * (h - w / 10))));
    p->setBrush(c[2]);
    p->setPen(QPen(c[3], 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p->drawEllipse(face);
    p->setFont(labelFont(8));
    p->setPen(Qt::black);
    p->drawText(face, Qt::AlignCenter, text);
}
