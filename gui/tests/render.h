// Helpers of the GUI's rendering tests: paint an item or a scene into an image and read
// colours back. Painting goes without antialiasing, so a sampled pixel away from an edge
// has exactly the colour the item chose.
#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace render {

// The item alone, in its own coordinates, on a white background.
inline QImage item(QGraphicsItem& it) {
    const QRectF r = it.boundingRect();
    QImage image(int(r.right()) + 1, int(r.bottom()) + 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QStyleOptionGraphicsItem option;
    it.paint(&p, &option, nullptr);
    return image;
}

// A region of the scene at scale 1.
inline QImage scene(QGraphicsScene& s, const QRectF& area) {
    QImage image(area.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    s.render(&p, QRectF(QPointF(0, 0), area.size()), area);
    return image;
}

inline QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Whether every pixel of the rectangle has the colour.
inline bool uniform(const QImage& image, const QRect& r, const QColor& c) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != c) return false;
    return true;
}

// How many pixels of the rectangle have the colour.
inline int count(const QImage& image, const QRect& r, const QColor& c) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += image.pixelColor(x, y) == c;
    return n;
}

}  // namespace render
