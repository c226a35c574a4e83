// The message catalogue: all 24 bus message types. Including this header gives every
// type; linking the messaging_catalogue objects registers them with the master factory
// before main, so that an archive naming one of them can be read back.
#pragma once

#include "messaging/hardware_messages.h"
#include "messaging/logic_messages.h"
#include "messaging/system_messages.h"
