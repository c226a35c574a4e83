// SurfacePanel is the base of the rounded cards that every area of the screen stands on:
// the top bar, a line row, the chat, the caller-information editor and the offline card.
// A panel only draws; its owner creates it without a parent, adds it to the scene, writes
// its members and asks for repaints. Each panel loads its own copy of the logos and mood
// pictures from ":/icons/"; a picture that fails to load is an empty pixmap and is skipped.
#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QPixmap>

class QFont;

class SurfacePanel : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    static constexpr int kMoods = 10;

    explicit SurfacePanel(QGraphicsItem* parent = nullptr);

    QPixmap makerLogo, productLogo, makerLogoSmall, productLogoSmall;
    QPixmap moodIcons[kMoods];
    QPixmap moodIconsSmall[kMoods];

    // The resource names of the mood pictures, by mood index.
    static QString moodIconPath(int mood, bool small);

protected:
    // The card look: fill (204, 204, 238), a 2-wide outline (170, 170, 204), radii 10.
    static void drawCard(QPainter& p, const QRectF& rect);
    // "Gothic" (see gothicfont.h); `antialiased` prefers antialiasing.
    static QFont gothic(int size, bool bold, bool antialiased = false);
    // A mood picture, or nothing for an index outside 0..9.
    void drawMood(QPainter& p, const QPointF& at, int mood, bool small) const;
};
