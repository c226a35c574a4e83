/*
 * Paints the offline card at a fixed place in the 1024x768 scene. The card holds the two logos one
 * above the other, then the bold status line and below it the smaller message line, both centred.
 */
#include "offlinepanel.h"

#include <QPainter>

// The bounding rectangle is the card itself, so update() repaints the whole card.
QRectF OfflinePanel::boundingRect() const { return QRectF(256, 240, 512, 256); }

void OfflinePanel::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    drawCard(*p, QRectF(256, 240, 512, 256));
    p->drawPixmap(QPointF(362, 250), makerLogo);
    p->drawPixmap(QPointF(362, 310), productLogo);
    p->setPen(Qt::black);
    p->setFont(gothic(20, true));
    p->drawText(QRectF(262, 390, 500, 30), Qt::AlignCenter, statusText);
    p->setFont(gothic(12, false));
    p->drawText(QRectF(262, 410, 500, 30), Qt::AlignCenter, messageText);
}
