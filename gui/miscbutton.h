// MiscButton is the round dark text button of the top bar (NEXT, BUSY, PRIO). Its text
// may hold a line break and is then drawn on two lines. Owned by the top bar.
#pragma once

#include "surfacebutton.h"

#include <QString>

class MiscButton : public SurfaceButton {
    Q_OBJECT

public:
    explicit MiscButton(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString text;
    int size = 44;
};
