// The DIP switches as the control surfaces care about them: switches 1..7 as last
// reported, and the rule that switch 4 off keeps the auto attendant off.
//
// The rule applies only once switch 4 has been reported: the gateway reports the switches
// in order 0..7, so a module (re)started on a running unit would otherwise turn off an
// auto attendant that switch 4 allows, with each report of switches 0..3.
// A plain value owned by the module.
#pragma once

#include <array>

class dip_switches {
public:
    struct outcome {
        bool resync = false;   // a stored switch changed: everyone republishes
        bool aa_off = false;   // the auto attendant must be turned off
    };

    outcome report(int dipswitch, bool enabled);
    bool get(int dipswitch) const { return dipswitch >= 0 && dipswitch < 8 && m_on[dipswitch]; }

private:
    static constexpr int kAaSwitch = 4;
    std::array<bool, 8> m_on{};
    bool m_aa_switch_known = false;
};
