/*
 * Draws the round DROP button, turned by -45 degrees when built and painted by paintRoundButton
 * with a fixed red look and a size-10 label.
 */
#include "dropbutton.h"

#include "roundbutton.h"

#include <QFont>

DropButton::DropButton(QGraphicsItem* parent) : SurfaceButton(parent) {
    setRotation(-45);
    moveBy(size / 3, size / 2);
}

QRectF DropButton::boundingRect() const { return QRectF(0, 0, size, size); }

void DropButton::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    static const RoundLook kLook = {{51, 51, 85}, {153, 0, 0}, {255, 0, 51}, {204, 0, 0}, {255, 255, 255}};
    paintRoundButton(*p, size, pressed, kLook, labelFont(10), QStringLiteral("DROP"));
}
