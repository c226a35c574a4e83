// The screen's texts use the family "Gothic", which no font package provides. The
// program maps it to "URW Gothic" (Debian's fonts-urw-base35) once after creating its
// QApplication, and the tests do the same, so the screen looks the same on every machine.
//
// The screen's layout gives every text a rectangle sized for a display of 72 dots per
// inch, where a point is a pixel. gothicFont() takes its size that way (as pixels), so
// a 16-point line number fits its 18-pixel box whatever DPI the platform reports.
#pragma once

#include <QFont>

void installGothicFont();

// "Gothic" at `size` (points at 72 DPI, i.e. pixels), bold or normal; `antialiased`
// prefers antialiasing.
QFont gothicFont(int size, bool bold, bool antialiased = false);
