/*
 * Defines the default handle overload for every catalogue message type; each one logs the class
 * name at WARN and does nothing else.
 */
#include "messaging/dispatch.h"

#include "messaging/logger.h"

#define NUBRA_MESSAGE(name)                                     \
    void dispatch::handle(name&) {                              \
        g_log << "Unhandled message: " #name;                   \
        g_log.flush(WARN);                                      \
    }
#include "messaging/catalogue_types.inc"
#undef NUBRA_MESSAGE
