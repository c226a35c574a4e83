// The handler table: one virtual `handle` per message type, in catalogue order. A
// message's accept() calls the overload of its own type. The defaults log
// "Unhandled message: <class>" at WARN and leave the message alone; the router and each
// daemon override what they receive.
#pragma once

#define NUBRA_MESSAGE(name) class name;
#include "messaging/catalogue_types.inc"
#undef NUBRA_MESSAGE

class dispatch {
public:
    virtual ~dispatch() = default;

#define NUBRA_MESSAGE(name) virtual void handle(name& m);
#include "messaging/catalogue_types.inc"
#undef NUBRA_MESSAGE
};
