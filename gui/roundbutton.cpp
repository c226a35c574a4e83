#include "roundbutton.h"

#include <QFont>
#include <QPainter>
#include <QString>

// Every division truncates and the face is 0.95 of the body, truncated: whole pixels,
// so a button of a given size is drawn the same everywhere.
void paintRoundButton(QPainter& p, int s, bool pressed, const RoundLook& look, const QFont& font,
                      const QString& text) {
    p.setBrush(look.outline);
    p.setPen(look.outline);
    p.drawEllipse(QRect(0, 0, s, s));
    p.setBrush(look.body);
    p.setPen(look.body);
    p.drawEllipse(QRect(s / 20, s / 20, s - s / 10, s - s / 10));
    const QPoint offset = pressed ? QPoint(s / 11, s / 11) : QPoint(s / 9, s / 7);
    const int d = int(0.95 * (s - s / 10));
    const QRect face(offset, QSize(d, d));
    p.setBrush(look.face);
    p.setPen(QPen(look.rim, 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawEllipse(face);
    p.setFont(font);
    p.setPen(look.text);
    p.drawText(face, Qt::AlignCenter, text);
}
