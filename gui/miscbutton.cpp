/*
 * Draws the top bar's round text button in a square of side size, using the shared round-button
 * painter with a fixed dark look and 10-point lettering.
 */
#include "miscbutton.h"

#include "roundbutton.h"

#include <QFont>

MiscButton::MiscButton(QGraphicsItem* parent) : SurfaceButton(parent) {}

QRectF MiscButton::boundingRect() const { return QRectF(0, 0, size, size); }

void MiscButton::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    static const RoundLook kLook = {{17, 17, 17}, {51, 51, 51}, {68, 68, 68}, {72, 72, 72}, {221, 221, 221}};
    paintRoundButton(*p, size, pressed, kLook, labelFont(10), text);
}
