/*
 * Paints the top bar's fixed background: two cards, two small logos stacked at x 900, and the
 * caption above the address text.
 */
#include "toppanel.h"

#include <QPainter>

// 1012 is the second card's right edge (687 + 325), so both cards lie inside the item.
QRectF TopPanel::boundingRect() const { return QRectF(0, 0, 1012, 53); }

void TopPanel::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    drawCard(*p, QRectF(0, 0, 680, 53));
    drawCard(*p, QRectF(687, 0, 325, 53));
    p->drawPixmap(QPointF(900, 5), makerLogoSmall);
    p->drawPixmap(QPointF(900, 27), productLogoSmall);
    p->setPen(QColor(102, 102, 136));
    p->setFont(gothic(10, true, true));
    p->drawText(QPointF(570, 37), addressText);
    p->setFont(gothic(10, false, true));
    p->drawText(QPointF(570, 25), QStringLiteral("Current IP Address:"));
}
