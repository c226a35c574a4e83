// Surface is one entry of the top bar's "Surfaces" menu: a hardware control surface (0..3)
// or no surface in the studio (4) or screener (5) role. Top owns the six entries and hands
// out pointers to them; the line rows read the associated one.
#pragma once

#include <QMetaType>

struct Surface {
    enum Type { Unknown = 0, Studio = 1, Screener = 2 };

    bool online = false;
    int type = Unknown;
    int id = 0;
};

Q_DECLARE_METATYPE(Surface)
