// The screen's texts name the family "Gothic", which no font package provides. This maps it
// to "URW Gothic" (Debian's fonts-urw-base35) so the screen looks the same on every machine.
// The program calls it once after creating its QApplication; the tests call it too.
#pragma once

void installGothicFont();
