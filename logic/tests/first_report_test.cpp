// A restarted line logic: each line waits for its first hardware report, which places a
// call the hardware still holds, before it is published; a line with no report within
// the wait starts idle. Line 3 throughout; clocks are the test's.
#include "logic_fixture.h"
#include "messaging/names.h"

#include <optional>

namespace {

msg_usb_line_status found(int route, int line = 3) { return hw(line, 0, false, true, true, route); }

// Line 3's published states, in order.
std::vector<int> states_of_line3(const test_module& m) {
    std::vector<int> states;
    for (const auto& s : m.line_statuses)
        if (s.line_id == 3) states.push_back(s.state);
    return states;
}

void end_the_wait(test_module& m) {
    m.steady_ms = module::kFirstReportWaitMs;
    m.tick(0);
}

struct first_case {
    const char* name;
    int mode;
    msg_usb_line_status report;
    int state;
    int location;
    int num_lines;  // after the report
};

const first_case kFirst[] = {
    {"hybrid 1 is on air", 0, found(6), STATE_ON_AIR, 0, 12},
    {"hybrid 2 is on air", 0, found(7), STATE_ON_AIR, 1, 12},
    {"hold audio is on hold", 0, found(0), STATE_HOLD, -1, 12},
    {"handset 3 is on handset", 0, found(3), STATE_HANDSET, 4, 12},
    {"auto attendant without a channel", 0, found(5), STATE_AUTO_ATTENDANT, -1, 12},
    {"vip line on air", 2, found(6), STATE_ON_AIR, 0, 12},
    {"on hook is idle", 0, hw(3, 0, false, false), STATE_IDLE, -1, 12},
    {"ringing", 0, hw(3, 2, true, false), STATE_RINGING, -1, 12},
    {"not installed", 0, hw(3, 0, false, false, false, 0, false), STATE_NOT_INSTALLED, -1, 11},
    {"shared line off hook is idle", 3, found(6), STATE_IDLE, -1, 12},
    {"shared busy-all line off hook is idle", 4, found(0), STATE_IDLE, -1, 12},
};

class first_report : public ::testing::TestWithParam<first_case> {};

TEST_P(first_report, places_the_line_and_nothing_goes_out_before) {
    const first_case& c = GetParam();
    auto m = fresh_module({{"CONFIG_LINE4", std::to_string(c.mode)}});
    m->clear();
    m->steady_ms = module::kFirstReportWaitMs - 1;
    m->tick(0);
    auto other = found(6, 5);
    m->handle(other);
    EXPECT_EQ(m->published(3), 0) << "before its report";

    auto report = c.report;
    m->handle(report);
    ASSERT_GE(m->published(3), 1);
    EXPECT_EQ(m->line_statuses.back().line_id, 3);
    EXPECT_EQ(m->line_statuses.back().state, c.state);
    EXPECT_EQ(m->line_statuses.back().location, c.location);
    EXPECT_EQ(m->num_lines, c.num_lines);
    EXPECT_EQ(m->system_statuses.size(), c.num_lines == 12 ? 0u : 1u);

    // The end of the wait starts the nine unreported lines idle and leaves the others.
    const int published = m->published(3);
    end_the_wait(*m);
    EXPECT_EQ(m->published(3), published);
    EXPECT_EQ(m->line(3).state, c.state);
    EXPECT_EQ(m->line(5).state, STATE_ON_AIR);
    EXPECT_EQ(m->line(0).state, STATE_IDLE);
    EXPECT_EQ(m->published(0), 1);
}

INSTANTIATE_TEST_SUITE_P(table, first_report, ::testing::ValuesIn(kFirst), case_name());

// A command that arrives before the line's first report runs once the line is placed,
// on the call the hardware holds; never on a guess that the line is idle.
struct deferred_case {
    const char* name;
    int command;
    std::optional<msg_usb_line_status> report;  // none: the wait ends without one
    int first;                                  // the first state published
    int last;
};

const deferred_case kDeferred[] = {
    {"unbusy leaves a call on air", COMMAND_UNBUSY, found(6), STATE_ON_AIR, STATE_ON_AIR},
    {"drop hangs up the call found", COMMAND_DROP, found(6), STATE_ON_AIR, STATE_IDLE},
    {"hold takes a call from the air", COMMAND_HOLD, found(7), STATE_ON_AIR, STATE_HOLD},
    {"without a report it runs on the idle line", COMMAND_HOLD, std::nullopt, STATE_IDLE, STATE_HOLD},
};

class deferred_command : public ::testing::TestWithParam<deferred_case> {};

TEST_P(deferred_command, runs_on_the_placed_line) {
    const deferred_case& c = GetParam();
    auto m = fresh_module();
    m->clear();
    auto cmd = command(3, c.command);
    m->handle(cmd);
    auto lock = flags(3, FLAG_LOCKED, true);
    m->handle(lock);
    EXPECT_TRUE(m->line_statuses.empty());

    if (c.report) {
        auto report = *c.report;
        m->handle(report);
    } else {
        end_the_wait(*m);
    }
    const std::vector<int> states = states_of_line3(*m);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), c.first);
    EXPECT_EQ(states.back(), c.last);
    EXPECT_FALSE(m->line(3).locked) << "a flag before the report is not kept";

    // Run once only.
    m->clear();
    end_the_wait(*m);
    EXPECT_EQ(m->published(3), 0);
}

INSTANTIATE_TEST_SUITE_P(table, deferred_command, ::testing::ValuesIn(kDeferred), case_name());

// Commands for all lines reach the waiting ones too, once they are placed.
TEST(deferred_command, all_lines_busy_out_reaches_waiting_lines) {
    auto m = fresh_module();
    auto first = found(6, 1);
    m->handle(first);
    auto busy = command(SELECT_ALL_LINES, COMMAND_BUSY_OUT);
    m->handle(busy);
    EXPECT_EQ(m->line(1).state, STATE_BUSIED_OUT);
    EXPECT_EQ(m->line(3).state, STATE_NOT_INSTALLED) << "still waiting";
    auto report = found(6);
    m->handle(report);
    EXPECT_EQ(m->line(3).state, STATE_BUSIED_OUT);
    end_the_wait(*m);
    EXPECT_EQ(m->line(0).state, STATE_BUSIED_OUT);
}

// The loop never sleeps past the end of the wait (its period is 500 ms).
class loop_wait : public test_module {
public:
    int wait(int max_ms) {
        base::poll_set set;
        return add_descriptors(set, max_ms);
    }
};

TEST(first_report_wait, the_loop_wakes_when_it_ends) {
    auto m = fresh_module<loop_wait>();
    EXPECT_EQ(m->wait(500), 500);
    m->steady_ms = module::kFirstReportWaitMs - 120;
    EXPECT_EQ(m->wait(500), 120);
    m->steady_ms = module::kFirstReportWaitMs + 5;
    EXPECT_EQ(m->wait(500), 0);
    m->tick(0);
    EXPECT_EQ(m->wait(500), 500) << "over";
}

// Clustered lines wait for the hardware as they always have: published not installed.
TEST(first_report_wait, clustered_lines_do_not_wait) {
    auto m = fresh_module({{"CONFIG_CLUSTERING", "1"}});
    EXPECT_EQ(m->published(3), 1);
    EXPECT_EQ(m->line_statuses.back().state, STATE_NOT_INSTALLED);
    EXPECT_FALSE(m->line(3).awaiting_report);
}

}  // namespace
