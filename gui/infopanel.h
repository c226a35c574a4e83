// InfoPanel is the background card of the caller-information editor: its title, the field
// labels and the chosen mood picture. Owned by InfoEdit, which writes the members and
// repaints.
#pragma once

#include "surfacepanel.h"

class InfoPanel : public SurfacePanel {
    Q_OBJECT

public:
    using SurfacePanel::SurfacePanel;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // "Select a Line" until a line is chosen, then "Line <n> Information".
    QString title() const;

    int lineId = 0;      // 0..11
    bool noLine = true;  // no line selected yet
    int mood = 0;        // 0..9
};
