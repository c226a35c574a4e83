// The next-line choice and its marks.
#include "logic_fixture.h"
#include "messaging/names.h"

namespace {

// One line's setup for a row, written straight into its fields; every line not listed stays idle.
struct waiting_line {
    int line;
    int state;
    int time;
    bool priority_override;
    int mode;
};

struct next_case {
    const char* name;
    std::vector<waiting_line> lines;  // every other line stays idle
    bool dip0;
    int next;
};

// Rows fix the ranking. A priority override wins over any state. Otherwise screened hold beats
// hold, which beats ringing. Within one state the smallest time wins, and a tie goes to the lower
// line number. On air, handset and auto attendant never count. Mode 2 counts only with dip switch
// 0 on. Modes 3 and 4 never count, and mode 1 does.
const next_case kOrder[] = {
    {"nothing waiting", {}, false, -1},
    {"screened hold before hold before ringing",
     {{2, STATE_RINGING, 100, false, 0}, {5, STATE_HOLD, 200, false, 0}, {7, STATE_SCREENED_HOLD, 300, false, 0}},
     false, 7},
    {"hold before ringing", {{2, STATE_RINGING, 100, false, 0}, {5, STATE_HOLD, 200, false, 0}}, false, 5},
    {"longest waiting in the same state", {{2, STATE_HOLD, 300, false, 0}, {9, STATE_HOLD, 100, false, 0}}, false, 9},
    {"equal: lower line number", {{4, STATE_HOLD, 100, false, 0}, {1, STATE_HOLD, 100, false, 0}}, false, 1},
    {"override beats any state, even idle",
     {{7, STATE_SCREENED_HOLD, 100, false, 0}, {3, STATE_IDLE, 900, true, 0}}, false, 3},
    {"on air, handset and auto attendant are not candidates",
     {{1, STATE_ON_AIR, 1, false, 0}, {2, STATE_HANDSET, 1, false, 0}, {3, STATE_AUTO_ATTENDANT, 1, false, 0},
      {4, STATE_RINGING, 500, false, 0}},
     false, 4},
    {"utility line skipped", {{2, STATE_SCREENED_HOLD, 100, false, 2}, {4, STATE_RINGING, 500, false, 0}}, false, 4},
    {"mode 2 with dip0 counts", {{2, STATE_SCREENED_HOLD, 100, false, 2}, {4, STATE_RINGING, 500, false, 0}}, true, 2},
    {"shared lines skipped, even with override",
     {{2, STATE_HOLD, 100, true, 3}, {3, STATE_HOLD, 100, false, 4}, {4, STATE_RINGING, 500, false, 1}}, false, 4},
};

class next_line : public ::testing::TestWithParam<next_case> {};

TEST_P(next_line, order) {
    const next_case& c = GetParam();
    auto m = started_module();
    m->set_dip_switch(0, c.dip0);
    for (const waiting_line& w : c.lines) {
        line_state& line = m->line(w.line);
        // State and time are assigned directly, not through set_state, so nothing is published or
        // re-marked before the check.
        line.state = w.state;
        line.time = w.time;
        line.priority_override = w.priority_override;
        line.set_mode(w.mode);
    }
    EXPECT_EQ(m->select_next_line(), c.next);

    // Afterwards exactly the chosen line carries the mark. When the result is -1, no line does.
    m->mark_next_line();
    for (auto& line : m->all_lines()) EXPECT_EQ(line->priority, line->line_id == c.next) << "line " << line->line_id;
}

INSTANTIATE_TEST_SUITE_P(table, next_line, ::testing::ValuesIn(kOrder), case_name());

TEST(next_line_marks, moving_the_mark_publishes_both_lines_and_nothing_else) {
    auto m = started_module();
    m->clock = 100;
    m->line(2).set_state(STATE_RINGING);
    m->clock = 200;
    m->line(5).set_state(STATE_HOLD);
    m->clock = 300;
    m->line(7).set_state(STATE_HOLD);
    m->line(7).set_state(STATE_SCREENED_HOLD);
    ASSERT_TRUE(m->line(7).priority);
    m->clear();

    m->line(7).set_state(STATE_ON_AIR);
    EXPECT_TRUE(m->line(5).priority);
    EXPECT_FALSE(m->line(7).priority);
    ASSERT_EQ(m->line_statuses.size(), 2u);
    EXPECT_EQ(m->published(5), 1);
    EXPECT_EQ(m->published(7), 1);

    // A change that keeps the mark where it is publishes nothing by itself.
    m->clear();
    m->line(2).set_state(STATE_HOLD);
    EXPECT_TRUE(m->line_statuses.empty());
}

TEST(next_line_marks, override_without_a_state_change_marks_and_selector_253_takes_it) {
    auto m = started_module();
    m->set_dip_switch(5, 1);
    auto over = flags(6, FLAG_PRIORITY, true);
    m->handle(over);
    EXPECT_TRUE(m->line(6).priority);
    // The command is addressed by selector, not line number, so it lands on whichever line is
    // marked. Going on air clears both the override and the mark.
    auto air = command(SELECT_PRIORITY_LINE, COMMAND_ON_AIR);
    m->handle(air);
    EXPECT_EQ(m->line(6).state, STATE_ON_AIR);
    EXPECT_FALSE(m->line(6).priority_override);
    EXPECT_FALSE(m->line(6).priority);
}

TEST(next_line_marks, a_new_line_marks_the_lines_made_before_it) {
    // A line is appended after it is made, so the marking at construction sees only the
    // lines made before it, never the new one.
    auto m = started_module();
    m->line(0).priority_override = true;
    m->clear();

    line_state extra(*m, 1);
    EXPECT_TRUE(m->line(0).priority);
    EXPECT_EQ(m->published(0), 1);
    EXPECT_FALSE(extra.priority);
    EXPECT_EQ(m->published(1), 0);
}

}  // namespace
