// DropButton is the round red DROP button of a line row, always turned by -45 degrees.
// Owned by its row.
#pragma once

#include "surfacebutton.h"

#include <QString>

class DropButton : public SurfaceButton {
    Q_OBJECT

public:
    explicit DropButton(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString text;  // kept for symmetry with the other buttons; the face always reads "DROP"
    int size = 40;
};
