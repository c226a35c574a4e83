// ChatPanel is the background card of the studio chat, titled "Studio Chat". Owned by Chat.
#pragma once

#include "surfacepanel.h"

class ChatPanel : public SurfacePanel {
    Q_OBJECT

public:
    using SurfacePanel::SurfacePanel;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
