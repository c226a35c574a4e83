/*
 * Turns small integers from the wire into display text through fixed tables. Each table goes
 * through one bounds-checked template, so a negative or too large value gives a fallback text
 * instead of reading outside the array. Line selector text is built per call.
 */
#include "messaging/names.h"

#include <cstddef>

const char* const names[10] = {
    "ALL", "Switch", "Debug", "Proxy", "USB", "Audio", "Logic", "Control Surface", "Idiot Light", "XML Interface",
};

// DTMF codes 0..15 index this string directly: code 13 gives '0' and code 14 gives '#'.
const char* const kDtmfDigits = "123A456B789C*0#D";

namespace {

const char* const kUndefined = "UNDEFINED";

// Indexed by logic_state from names.h, so the order must follow that enum: index 8, STATE_ON_AIR,
// reads "on air".
const char* const kLineStates[] = {
    "on hook (idle)", "disabled (loop thru)", "disabled (busied out)", "ringing",
    "on hold", "on screened hold", "on auto attendant", "on handset",
    "on air", "not installed", "remote (on hold)", "remote (on screened hold)",
    "remote (on auto attendant)", "remote (on handset)", "remote (on air)", "remote (busied out)",
};
const char* const kRoutes[] = {
    "hold audio", "handset #1", "handset #2", "handset #3", "handset #4",
    "auto attendant", "hybrid #1", "hybrid #2", "unknown",
};
const char* const kDeviceTypes[] = {"unknown", "studio", "screener", "xml"};
const char* const kLineCommands[] = {"dropped", "busy-out", "unbusy", "hold", "on-air", "handset"};
const char* const kLineFlags[] = {"priority", "locked"};
const char* const kGlobalStates[] = {"auto attendant", "auxiliary 1", "auxiliary 2"};

// N is deduced from the array, so a table can grow without touching its lookup. The value is
// checked as non-negative before the size_t cast, so -1 gives outside instead of wrapping to a
// huge index.
template <size_t N>
const char* lookup(const char* const (&table)[N], int value, const char* outside = kUndefined) {
    return value >= 0 && static_cast<size_t>(value) < N ? table[value] : outside;
}

}  // namespace

const char* module_type_name(int type) { return lookup(names, type); }
const char* device_type_name(int value) { return lookup(kDeviceTypes, value); }
const char* line_command_name(int value) { return lookup(kLineCommands, value); }
const char* line_flag_name(int value) { return lookup(kLineFlags, value); }
const char* line_state_name(int value) { return lookup(kLineStates, value); }
const char* route_name(int value) { return lookup(kRoutes, value); }
const char* global_state_name(int value) { return lookup(kGlobalStates, value, "(unknown)"); }

char dtmf_char(int code) { return code >= 0 && code < 16 ? kDtmfDigits[code] : '?'; }

std::string line_selector_text(int value) {
    switch (value) {
        case SELECT_PRIORITY_LINE: return "highest priority line";
        case SELECT_UNLOCKED_LINES: return "all unlocked lines";
        case SELECT_ALL_LINES: return "all lines";
        // Every value other than the three group selectors is shown as a number: 7 gives "line
        // #7".
        default: return "line #" + std::to_string(value);
    }
}
