/*
 * Paints the chat's 325-pixel square card and centres the "Studio Chat" title in its top 30
 * pixels; boundingRect matches that square.
 */
#include "chatpanel.h"

#include <QPainter>

QRectF ChatPanel::boundingRect() const { return QRectF(0, 0, 325, 325); }

void ChatPanel::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    drawCard(*p, QRectF(0, 0, 325, 325));
    p->setPen(Qt::black);
    p->setFont(gothic(16, true, true));
    p->drawText(QRectF(0, 0, 325, 30), Qt::AlignCenter, QStringLiteral("Studio Chat"));
}
