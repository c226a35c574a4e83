// The drawing that DropButton and MiscButton share: an outline circle, a body circle and a
// face that moves up and left while pressed, with the text centred on the face.
#pragma once

#include <QColor>

class QFont;
class QPainter;
class QString;

struct RoundLook {
    QColor outline, body, face, rim, text;
};

void paintRoundButton(QPainter& p, int size, bool pressed, const RoundLook& look, const QFont& font,
                      const QString& text);
