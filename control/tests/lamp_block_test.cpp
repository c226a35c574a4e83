// The lamp block: the lamp of each line state, the flag byte and the line numbers that
// have no lamp.
#include "control/lamp_block.h"
#include "control_fixture.h"
#include "messaging/names.h"

namespace {

// Defaults: no location (-1), no priority and not locked, so each table row sets only what its
// lamp depends on.
msg_logic_line_status line(int id, int state, int location = -1, bool priority = false, bool locked = false) {
    msg_logic_line_status s;
    s.line_id = id;
    s.state = state;
    s.location = location;
    s.priority = priority;
    s.locked = locked;
    return s;
}

// code is the lamp byte of the line, at offset 2 + 2 * line_id, and value is the byte after it.
struct lamp_case {
    const char* name;
    msg_logic_line_status status;
    int code;
    int value;
};
void PrintTo(const lamp_case& c, std::ostream* os) { *os << c.name; }


// For on air, the value is 2 * hybrid + 1, plus 1 when locked: hybrid 1 locked gives 4. Hybrids
// outside that range give 255, or 0 when negative. A handset shows the location's low 8 bits
// (0x104 gives 4). Remote handset and remote on air share code 8 with value 255. Any state the
// block does not know goes dark (0, 0).
const lamp_case kLamps[] = {
    {"idle", line(0, STATE_IDLE), 3, 0},
    {"loop thru", line(0, STATE_LOOP_THRU), 1, 0},
    {"busied out", line(0, STATE_BUSIED_OUT), 2, 0},
    {"remote busied out", line(0, STATE_REMOTE_BUSIED_OUT), 2, 0},
    {"ringing", line(0, STATE_RINGING), 4, 0},
    {"hold", line(0, STATE_HOLD), 5, 0},
    {"hold with priority", line(0, STATE_HOLD, -1, true), 5, 1},
    {"remote hold with priority", line(0, STATE_REMOTE_HOLD, -1, true), 5, 1},
    {"screened hold", line(0, STATE_SCREENED_HOLD), 6, 0},
    {"remote screened hold with priority", line(0, STATE_REMOTE_SCREENED_HOLD, -1, true), 6, 1},
    {"auto attendant", line(0, STATE_AUTO_ATTENDANT, 0), 7, 0},
    {"remote auto attendant", line(0, STATE_REMOTE_AUTO_ATTENDANT), 7, 0},
    {"handset of surface 4", line(0, STATE_HANDSET, 4), 8, 4},
    {"handset mask low 8 bits", line(0, STATE_HANDSET, 0x104), 8, 4},
    {"on air hybrid 0", line(0, STATE_ON_AIR, 0), 9, 1},
    {"on air hybrid 0 locked", line(0, STATE_ON_AIR, 0, false, true), 9, 2},
    {"on air hybrid 1", line(0, STATE_ON_AIR, 1), 9, 3},
    {"on air hybrid 1 locked", line(0, STATE_ON_AIR, 1, false, true), 9, 4},
    {"on air with a hybrid far out of range", line(0, STATE_ON_AIR, 0x7FFFFFFF), 9, 255},
    {"on air with a negative hybrid", line(0, STATE_ON_AIR, -1, false, true), 9, 0},
    {"remote handset", line(0, STATE_REMOTE_HANDSET), 8, 255},
    {"remote on air", line(0, STATE_REMOTE_ON_AIR), 8, 255},
    {"not installed", line(0, STATE_NOT_INSTALLED), 0, 0},
    {"unknown state", line(0, 16), 0, 0},
    {"negative state", line(0, -1), 0, 0},
};

class lamps : public ::testing::TestWithParam<lamp_case> {};

TEST_P(lamps, code_and_value) {
    const lamp_case& c = GetParam();
    for (int id : {0, 5, 11}) {
        lamp_block block;
        msg_logic_line_status s = c.status;
        s.line_id = id;
        block.set_line(s);
        EXPECT_EQ(block.data()[2 + 2 * id], c.code) << "line " << id;
        EXPECT_EQ(block.data()[3 + 2 * id], c.value) << "line " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(table, lamps, ::testing::ValuesIn(kLamps), case_name());

// The header's worked example.
TEST(lamp_block, worked_example) {
    lamp_block block;
    for (int id = 0; id < 12; ++id) block.set_line(line(id, STATE_IDLE));
    block.set_line(line(0, STATE_ON_AIR, 1, false, true));
    block.set_line(line(1, STATE_RINGING));
    msg_logic_system_status sys;
    sys.aa_enabled = true;
    block.set_system(sys);
    const auto& b = block.data();
    EXPECT_EQ(hex_of(std::string(b.begin(), b.end())),
              "00 01 09 04 04 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00");
}

TEST(lamp_block, line_numbers_outside_the_block_change_nothing) {
    // Ids of 12 and up, and every negative id tried, leave the block equal to its default all-zero
    // bytes.
    for (int id : {12, 255, -1, -2, -13, -1000}) {
        lamp_block block;
        block.set_line(line(id, STATE_ON_AIR, 1, false, true));
        EXPECT_EQ(block.data(), lamp_block::bytes{}) << "line " << id;
    }
}

// byte1 is the expected flag byte: auto attendant adds 1, busied out adds 2 and voice prompt adds
// 4, so all three give 7.
struct flag_case {
    const char* name;
    bool aa_enabled;
    bool busied_out;
    bool voice_prompt;
    int byte1;
};
void PrintTo(const flag_case& c, std::ostream* os) { *os << c.name; }


const flag_case kFlags[] = {
    {"none", false, false, false, 0},     {"auto attendant", true, false, false, 1},
    {"busied out", false, true, false, 2}, {"voice prompt", false, false, true, 4},
    {"all", true, true, true, 7},
};

class flags : public ::testing::TestWithParam<flag_case> {};

// Every flag is set first and then the case's values are applied. The test therefore shows that
// set_system and set_voice_prompt clear bits as well as set them. It also shows that aux_0 and
// aux_1 reach neither byte 1 nor byte 0.
TEST_P(flags, byte_1) {
    const flag_case& c = GetParam();
    lamp_block block;
    msg_logic_system_status all;
    all.aa_enabled = all.busied_out = true;
    block.set_system(all);
    block.set_voice_prompt(true);
    msg_logic_system_status s;
    s.aa_enabled = c.aa_enabled;
    s.busied_out = c.busied_out;
    s.aux_0 = s.aux_1 = true;  // not shown
    block.set_system(s);
    block.set_voice_prompt(c.voice_prompt);
    EXPECT_EQ(block.data()[1], c.byte1);
    EXPECT_EQ(block.data()[0], 0);
}

INSTANTIATE_TEST_SUITE_P(table, flags, ::testing::ValuesIn(kFlags), case_name());

// The number of installed lines is a count, not the highest line: a line above an
// uninstalled one keeps its lamp; uninstalled lines go dark through their own status.
TEST(lamp_block, installed_count_leaves_the_lamps_to_the_lines) {
    lamp_block block;
    for (int id = 0; id < 12; ++id) block.set_line(line(id, id == 3 ? STATE_NOT_INSTALLED : STATE_IDLE));
    block.set_line(line(10, STATE_RINGING));
    msg_logic_system_status s;
    s.num_lines = 8;
    block.set_system(s);
    EXPECT_EQ(block.data()[2 + 2 * 3], 0);
    EXPECT_EQ(block.data()[2 + 2 * 10], 4);
    EXPECT_EQ(block.data()[2 + 2 * 11], 3);
}

}  // namespace
