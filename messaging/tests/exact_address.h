// An address with exactly the given fields. The address constructor replaces a room of
// -1 with $ROOM, which a test of stored or printed bytes must not depend on.
#pragma once

#include "messaging/address.h"

inline address exact_address(int type, unsigned number, int room) {
    address a;
    a.type = type;
    a.number = number;
    a.room = room;
    return a;
}
