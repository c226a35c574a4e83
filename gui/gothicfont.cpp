/*
 * Maps the family Gothic to URW Gothic and builds fonts sized in pixels.
 */
#include "gothicfont.h"

void installGothicFont() {
    // Clearing first keeps repeated calls from stacking substitutes.
    QFont::removeSubstitutions("Gothic");
    QFont::insertSubstitution("Gothic", "URW Gothic");
}

QFont gothicFont(int size, bool bold, bool antialiased) {
    QFont font("Gothic");
    font.setPixelSize(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    if (antialiased) font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}
