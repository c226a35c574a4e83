#include "surfacebutton.h"

#include "gothicfont.h"

SurfaceButton::SurfaceButton(QGraphicsItem* parent) : QObject(nullptr), QGraphicsItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

// The event stays accepted, so the release comes back to this button wherever it happens.
void SurfaceButton::mousePressEvent(QGraphicsSceneMouseEvent*) {
    pressed = true;
    emit buttonPressed();
    update();
}

void SurfaceButton::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {
    pressed = false;
    emit buttonReleased();
    update();
}

QFont SurfaceButton::labelFont(int size) { return gothicFont(size, true, true); }
