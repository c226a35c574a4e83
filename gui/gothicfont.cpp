#include "gothicfont.h"

#include <QFont>

void installGothicFont() {
    QFont::removeSubstitutions("Gothic");
    QFont::insertSubstitution("Gothic", "URW Gothic");
}
