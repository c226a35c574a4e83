// The button table: each poll reply code and the messages it asks for.
#include "control/button_table.h"
#include "control_fixture.h"

namespace {

// One row: the reply's code and arg, the kind handed to button_press, the expected messages as
// describe writes them, in order, and the extra step.
struct button_case {
    const char* name;
    int code;
    int arg;
    int kind;  // the surface's registered kind, -1 unregistered
    std::vector<std::string> messages;
    button_action::extra_step extra;
};
// Lets gtest print a failing row by its name.
void PrintTo(const button_case& c, std::ostream* os) { *os << c.name; }


// Each expected text names the sender as mask/kind, always mask 2 here; the 0x31 rows show arg bit
// 0 driving global 1 and bit 1 driving global 2.
const button_case kButtons[] = {
    {"drop", 0x10, 3, 1, {"line 3 command 0 from 2/1"}, button_action::none},
    {"busy out", 0x11, 0, 1, {"line 0 command 1 from 2/1"}, button_action::none},
    {"unbusy", 0x12, 11, 1, {"line 11 command 2 from 2/1"}, button_action::none},
    {"hold", 0x13, 5, 2, {"line 5 command 3 from 2/2"}, button_action::none},
    {"on air", 0x14, 3, 1, {"line 3 command 4 from 2/1"}, button_action::none},
    {"handset", 0x17, 1, 2, {"line 1 command 5 from 2/2"}, button_action::none},
    {"all lines on hold", 0x13, 255, 1, {"line 255 command 3 from 2/1"}, button_action::none},
    {"lock", 0x15, 2, 1, {"line 2 flag 1=1 from 2/1"}, button_action::none},
    {"unlock", 0x16, 2, 1, {"line 2 flag 1=0 from 2/1"}, button_action::none},
    {"priority", 0x18, 4, 1, {"line 4 flag 0=1 from 2/1"}, button_action::none},
    {"no priority", 0x19, 4, 1, {"line 4 flag 0=0 from 2/1"}, button_action::none},
    {"dtmf", 0x30, 10, 1, {"dtmf 10 from 2/1"}, button_action::none},
    {"aux both on", 0x31, 3, 1, {"global 1=1 from 2/1", "global 2=1 from 2/1"}, button_action::none},
    {"aux 2 only", 0x31, 2, 1, {"global 1=0 from 2/1", "global 2=1 from 2/1"}, button_action::none},
    {"aux 1 only", 0x31, 1, 1, {"global 1=1 from 2/1", "global 2=0 from 2/1"}, button_action::none},
    {"auto attendant on", 0x40, 7, 1, {"global 0=1 from 2/1"}, button_action::none},
    {"auto attendant off", 0x40, 0, 1, {"global 0=0 from 2/1"}, button_action::none},
    {"handset up begins the menu", 0x50, 1, 2, {"global 0=0 from 2/2", "route 1 for 2/2"},
     button_action::begin_menu},
    {"handset down outside the menu", 0x50, 0, 2, {}, button_action::none},
    {"identity", 0xFF, 1, -1, {}, button_action::identity},
    {"unregistered surface", 0x14, 3, -1, {"line 3 command 4 from 2/-1"}, button_action::none},
    {"unknown code", 0x20, 1, 1, {}, button_action::none},
    {"hook code outside the menu", 0x60, 1, 1, {}, button_action::none},
};

class buttons : public ::testing::TestWithParam<button_case> {};

TEST_P(buttons, map) {
    const button_case& c = GetParam();
    // Device mask 2 for every row; only the kind varies.
    const button_action action = button_press(c.code, c.arg, 2, c.kind);
    std::vector<std::string> got;
    for (const auto& m : action.messages) got.push_back(describe(*m));
    EXPECT_EQ(got, c.messages);
    EXPECT_EQ(action.extra, c.extra);
}

INSTANTIATE_TEST_SUITE_P(table, buttons, ::testing::ValuesIn(kButtons), case_name());

// The worked example of the header, through the module: a registered studio surface at
// mask 2 presses on-air for line 3.
TEST(buttons, reach_the_bus_from_a_registered_surface) {
    g_log.set_threshold(ERROR);
    test_module m;
    // Makes mask 2 the polled surface, so the reply matches the last poll and logs no mismatch.
    m.schedule.polled(1);
    // The identity reply registers mask 2 as kind 1; take() drops the status, lamp block and next
    // poll it caused.
    m.reply(2, "FF 01");
    m.take();
    // That reply's own next poll went to another index (index 0, whose probe time is still 0), so
    // mask 2 is marked polled again.
    m.schedule.polled(1);
    m.reply(2, "14 03");
    const auto sent = m.take();
    ASSERT_FALSE(sent.empty());
    // The button's message is sent before the display and poll that follow every reply.
    EXPECT_EQ(sent.front(), "line 3 command 4 from 2/1");
}

}  // namespace
