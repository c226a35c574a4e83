// The surface registry: which of the four surfaces on the link are present, and the kind
// (a device_type) each reported in its identity reply. A surface is registered from its
// identity reply until its poll goes unanswered or it reports error 1.
//
// Surfaces are named by their device mask: 1, 2, 4 or 8 (index i has mask 1 << i).
// A plain value owned by the module.
#pragma once

#include <map>
#include <memory>

class msg_control_surface_status;

class surface_registry {
public:
    static constexpr int kSurfaces = 4;
    static int mask_of(int index) { return 1 << index; }

    // Registers the mask with the kind unless it is registered already (its kind stays).
    void add(int mask, int kind);
    // Forgets the mask; true when it was registered.
    bool remove(int mask);
    bool registered(int mask) const { return m_kinds.count(mask) != 0; }
    // The registered kind, or -1.
    int kind_of(int mask) const;

    // The surface's status for the bus: online with its kind, or offline with kind 0.
    std::unique_ptr<msg_control_surface_status> status(int mask) const;

private:
    std::map<int, int> m_kinds;
};
