/*
 * Builds, prints, archives and orders bus addresses, filling a room of -1 from the ROOM variable
 * at construction. Store writes type, number and room in that order, and load reads them back in
 * the same order.
 */
#include "messaging/address.h"

#include "messaging/names.h"
#include "messaging/serial.h"

#include <cstdlib>

address::address(int type_, unsigned number_, int room_) : type(type_), number(number_), room(room_) {
    if (room == -1) {
        // ROOM is read only when the caller passes -1. Text that is not a number parses as room 0,
        // and "12abc" gives 12.
        if (const char* env = std::getenv("ROOM")) room = static_cast<int>(std::strtol(env, nullptr, 10));
    }
}

address gateway_address() { return address(MODULE_USB, 0, -1); }

std::string address::type_name() const { return module_type_name(type); }

std::string address::to_string() const {
    return type_name() + " #" + std::to_string(number) + " Room " + std::to_string(room);
}

void address::store(base::oarchive& ar) const {
    // Casting to uint32_t first makes a negative type zero-extend into the 64-bit field instead of
    // sign-extending.
    ar.put_u64(static_cast<uint32_t>(type));
    ar.put_u64(number);
    ar.put_i64(room);
}

void address::load(base::iarchive& ar) {
    type = static_cast<int>(get_uint(ar));
    number = get_uint(ar);
    room = get_int(ar);
}

// Compares room first, so all addresses in one room sort together, then type, then number.
bool address::operator<(const address& o) const {
    if (room != o.room) return room < o.room;
    if (type != o.type) return type < o.type;
    return number < o.number;
}
