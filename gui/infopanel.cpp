/*
 * Paints the editor's card: a title, six right-aligned field labels and the current mood picture.
 */
#include "infopanel.h"

#include <QPainter>

QRectF InfoPanel::boundingRect() const { return QRectF(0, 0, 325, 360); }

QString InfoPanel::title() const {
    return noLine ? QStringLiteral("Select a Line") : QString("Line %1 Information").arg(lineId + 1);
}

void InfoPanel::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    drawCard(*p, QRectF(0, 0, 325, 360));
    p->setPen(Qt::black);
    p->setFont(gothic(16, true, true));
    p->drawText(QRectF(0, 0, 325, 30), Qt::AlignCenter, title());

    p->setFont(gothic(14, true, true));
    struct Label {
        const char* text;
        int y;
        Qt::Alignment vertical;
    };
    static const Label kLabels[] = {{"Name", 50, Qt::AlignVCenter},   {"Location", 80, Qt::AlignVCenter},
                                    {"Topic", 110, Qt::AlignVCenter}, {"Gender", 150, Qt::AlignVCenter},
                                    {"Mood", 190, Qt::AlignVCenter},  {"Notes", 230, Qt::AlignTop}};
    // Labels end at x 75, left of the editors InfoEdit places; Notes sits at the top of its row
    // because its box is 115 high.
    for (const Label& l : kLabels) p->drawText(QRectF(5, l.y, 70, 25), Qt::AlignRight | l.vertical, l.text);

    drawMood(*p, QPointF(272, 190), mood, true);
}
