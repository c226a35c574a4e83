// The fixed texts of the enumerations, including the neighbours that are easy to mix up
// and values outside each table (which arrive from the wire unchecked).
#include "messaging/names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using lookup = std::function<std::string(int)>;

// Each lookup wraps one free function in a common type so cases from every table fit one array.
// Each takes a plain int, so negative and oversized values from the wire are passed through
// unchanged.
const lookup module_type = [](int v) { return module_type_name(v); };
const lookup line_state = [](int v) { return line_state_name(v); };
const lookup route = [](int v) { return route_name(v); };
const lookup device = [](int v) { return device_type_name(v); };
const lookup command = [](int v) { return line_command_name(v); };
const lookup flag = [](int v) { return line_flag_name(v); };
const lookup global = [](int v) { return global_state_name(v); };
// dtmf_char yields a single character, so it is wrapped into a one-character string to compare
// like the texts of the other tables.
const lookup dtmf = [](int v) { return std::string(1, dtmf_char(v)); };
// Values up to 252 print as line numbers, and 253 to 255 have their own texts. A negative value is
// still printed as a number, so -3 gives "line #-3" rather than a fallback text.
const lookup selector = [](int v) { return line_selector_text(v); };

// One expectation. The table name and value only label a failure, and the text compared is the
// lookup called with the value.
struct Case {
    const char* table;
    // A reference to one of the lookups defined above; those live for the whole run, so the
    // reference stays valid inside the test.
    const lookup& text;
    int value;
    const char* expect;
};

// Most tables are probed at a first and last entry, one past the end, and a negative value. Route
// is also probed at the lowest int. The fallback differs by table: "UNDEFINED" for most,
// "(unknown)" for global state and "?" for dtmf.
const Case kCases[] = {
    {"module type", module_type, 0, "ALL"},
    {"module type", module_type, 7, "Control Surface"},
    {"module type", module_type, 9, "XML Interface"},
    {"module type", module_type, 10, "UNDEFINED"},
    {"module type", module_type, -1, "UNDEFINED"},

    {"line state", line_state, 0, "on hook (idle)"},
    {"line state", line_state, 2, "disabled (busied out)"},
    {"line state", line_state, 8, "on air"},
    {"line state", line_state, 9, "not installed"},
    {"line state", line_state, 11, "remote (on screened hold)"},
    {"line state", line_state, 15, "remote (busied out)"},
    {"line state", line_state, 16, "UNDEFINED"},
    {"line state", line_state, -1, "UNDEFINED"},

    {"route", route, 0, "hold audio"},
    {"route", route, 4, "handset #4"},
    {"route", route, 5, "auto attendant"},
    {"route", route, 7, "hybrid #2"},
    {"route", route, 8, "unknown"},
    {"route", route, 9, "UNDEFINED"},
    {"route", route, -2147483647 - 1, "UNDEFINED"},

    {"device type", device, 0, "unknown"},
    {"device type", device, 3, "xml"},
    {"device type", device, 4, "UNDEFINED"},
    {"device type", device, -1, "UNDEFINED"},

    {"line command", command, 0, "dropped"},
    {"line command", command, 1, "busy-out"},
    {"line command", command, 4, "on-air"},
    {"line command", command, 5, "handset"},
    {"line command", command, 6, "UNDEFINED"},

    {"line flag", flag, 0, "priority"},
    {"line flag", flag, 1, "locked"},
    {"line flag", flag, 2, "UNDEFINED"},

    {"global state", global, 0, "auto attendant"},
    {"global state", global, 2, "auxiliary 2"},
    {"global state", global, 3, "(unknown)"},
    {"global state", global, -1, "(unknown)"},

    {"dtmf", dtmf, 0, "1"},
    {"dtmf", dtmf, 3, "A"},
    {"dtmf", dtmf, 12, "*"},
    {"dtmf", dtmf, 13, "0"},
    {"dtmf", dtmf, 14, "#"},
    {"dtmf", dtmf, 15, "D"},
    {"dtmf", dtmf, 16, "?"},
    {"dtmf", dtmf, -1, "?"},

    {"line selector", selector, 0, "line #0"},
    {"line selector", selector, 11, "line #11"},
    {"line selector", selector, 252, "line #252"},
    {"line selector", selector, 253, "highest priority line"},
    {"line selector", selector, 254, "all unlocked lines"},
    {"line selector", selector, 255, "all lines"},
    {"line selector", selector, -3, "line #-3"},
};

// EXPECT_EQ keeps running after a mismatch, so one run reports every broken case, each labelled
// with its table and value.
TEST(Names, Texts) {
    for (const Case& c : kCases) {
        EXPECT_EQ(c.text(c.value), c.expect) << c.table << " " << c.value;
    }
}

}  // namespace
