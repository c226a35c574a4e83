// TopPanel is the background of the top bar: two cards, the small logos and the unit's
// current IP address. Owned by Top, which writes addressText and repaints.
#pragma once

#include "surfacepanel.h"

#include <QString>

class TopPanel : public SurfacePanel {
    Q_OBJECT

public:
    using SurfacePanel::SurfacePanel;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString addressText;
};
