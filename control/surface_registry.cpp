// The surface registry.
#include "control/surface_registry.h"

#include "messaging/logic_messages.h"

// emplace leaves an existing entry as it is, so a repeated identity reply keeps the first kind.
void surface_registry::add(int mask, int kind) { m_kinds.emplace(mask, kind); }

// Removing a mask that is not registered changes nothing and returns false.
bool surface_registry::remove(int mask) { return m_kinds.erase(mask) != 0; }

int surface_registry::kind_of(int mask) const {
    auto it = m_kinds.find(mask);
    return it == m_kinds.end() ? -1 : it->second;
}

std::unique_ptr<msg_control_surface_status> surface_registry::status(int mask) const {
    auto m = std::make_unique<msg_control_surface_status>();
    m->device_id = mask;
    // Offline reports kind 0, not kind_of's -1.
    m->device_type = registered(mask) ? kind_of(mask) : 0;
    m->online = registered(mask) ? 1 : 0;
    return m;
}
