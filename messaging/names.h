// The fixed texts of the small integers that bus messages carry: module types, line
// states, audio routes, device types, line commands and flags, global states, DTMF codes
// and line selectors. The texts appear in log output, XML documents and the monitor.
// Every lookup is bounded: a value outside its table gives "UNDEFINED" (global states
// "(unknown)", DTMF codes '?'), since values arrive from the wire unchecked.
#pragma once

#include <string>

extern const char* const names[10];

// Values of the line selector that name a group of lines.
enum line_selector {
    SELECT_PRIORITY_LINE = 253,
    SELECT_UNLOCKED_LINES = 254,
    SELECT_ALL_LINES = 255,
};

// Line states (logic_state).
enum logic_state {
    STATE_IDLE = 0,
    STATE_LOOP_THRU = 1,
    STATE_BUSIED_OUT = 2,
    STATE_RINGING = 3,
    STATE_HOLD = 4,
    STATE_SCREENED_HOLD = 5,
    STATE_AUTO_ATTENDANT = 6,
    STATE_HANDSET = 7,
    STATE_ON_AIR = 8,
    STATE_NOT_INSTALLED = 9,
    STATE_REMOTE_HOLD = 10,
    STATE_REMOTE_SCREENED_HOLD = 11,
    STATE_REMOTE_AUTO_ATTENDANT = 12,
    STATE_REMOTE_HANDSET = 13,
    STATE_REMOTE_ON_AIR = 14,
    STATE_REMOTE_BUSIED_OUT = 15,
};

// Line commands (line_command).
enum line_command {
    COMMAND_DROP = 0,
    COMMAND_BUSY_OUT = 1,
    COMMAND_UNBUSY = 2,
    COMMAND_HOLD = 3,
    COMMAND_ON_AIR = 4,
    COMMAND_HANDSET = 5,
};

// Line flags (line_flag) and global states (global_state).
enum line_flag { FLAG_PRIORITY = 0, FLAG_LOCKED = 1 };
enum global_state { GLOBAL_AUTO_ATTENDANT = 0, GLOBAL_AUX_1 = 1, GLOBAL_AUX_2 = 2 };

// Device (surface) types.
enum device_type { DEVICE_UNKNOWN = 0, DEVICE_STUDIO = 1, DEVICE_SCREENER = 2, DEVICE_XML = 3 };

extern const char* const kDtmfDigits;  // "123A456B789C*0#D", indexed by DTMF code

const char* module_type_name(int type);
const char* device_type_name(int value);
const char* line_command_name(int value);
const char* line_flag_name(int value);
const char* line_state_name(int value);
const char* route_name(int value);
const char* global_state_name(int value);
char dtmf_char(int code);
std::string line_selector_text(int value);
