// The DIP switch rule.
#include "control/dip_switches.h"

dip_switches::outcome dip_switches::report(int dipswitch, bool enabled) {
    outcome o;
    // Switch 0 means nothing here; numbers outside 0..7 come from the wire unchecked.
    if (dipswitch >= 1 && dipswitch <= 7 && m_on[dipswitch] != enabled) {
        m_on[dipswitch] = enabled;
        o.resync = true;
    }
    if (dipswitch == kAaSwitch) m_aa_switch_known = true;
    o.aa_off = m_aa_switch_known && !m_on[kAaSwitch];
    return o;
}
