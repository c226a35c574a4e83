// An address says where a module sits on the bus: its module type (an index into
// `names`), its instance number and its room. Maps keyed by address order them by room,
// then type, then number.
//
// In the archive an address is three 64-bit integers: type and number unsigned
// (zero-extended), room signed; loading raises "serialization overflow" for values that
// do not fit 32 bits.
#pragma once

#include "base/archive.h"

#include <string>

class address : public base::serializable {
public:
    // An unset address: type 0, number 0, room -1 (no lookup of ROOM).
    address() = default;
    // A room of -1 is replaced by the environment variable ROOM when it is set.
    address(int type, unsigned number, int room);

    std::string type_name() const;  // "UNDEFINED" outside the module-type table
    std::string to_string() const;  // "Logic #0 Room -1"

    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;

    bool operator==(const address& o) const {
        return type == o.type && number == o.number && room == o.room;
    }
    bool operator!=(const address& o) const { return !(*this == o); }
    bool operator<(const address& o) const;

    int type = 0;
    unsigned number = 0;
    int room = -1;
};

// Module types of the programs (indices into `names`).
enum module_type {
    MODULE_ALL = 0,
    MODULE_SWITCH = 1,
    MODULE_DEBUG = 2,
    MODULE_PROXY = 3,
    MODULE_USB = 4,
    MODULE_AUDIO = 5,
    MODULE_LOGIC = 6,
    MODULE_CONTROL = 7,
    MODULE_IDIOT_LIGHT = 8,
    MODULE_XML = 9,
};

// The hardware gateway the other modules talk to (porvik, USB #0, in this room). Its own
// resync, sent once per link to the switch, is how the others learn it is back.
address gateway_address();
