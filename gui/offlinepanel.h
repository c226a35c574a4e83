// OfflinePanel is the card of the offline screen: the two large logos, the connection
// status and a message line. Owned by the main window, which writes the texts and repaints.
#pragma once

#include "surfacepanel.h"

#include <QString>

class OfflinePanel : public SurfacePanel {
    Q_OBJECT

public:
    using SurfacePanel::SurfacePanel;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString statusText = QStringLiteral("Connecting...");
    QString messageText;
};
