// Hardware reports applied to one line: each case starts a line in a state, feeds a
// sequence of reports and checks where the line ends.
#include "logic_fixture.h"
#include "messaging/names.h"

namespace {

// Sentinel for "not given" in the from and location fields; it has to differ from -1, which rows
// use as a real expected location.
constexpr int kNone = -99;

struct hw_case {
    const char* name;
    int mode;
    // DIP switch indices turned on before any report; switches not listed stay as start-up left
    // them.
    std::vector<int> dips_on;
    bool aa_enabled;
    // Reaches the module only through the audio status the test sends, so rows without it see
    // ring(6) end on hold instead of the auto attendant.
    bool has_ogm;
    int from;  // kNone: the state start-up left (idle)
    std::vector<msg_usb_line_status> reports;
    int to;
    int location;  // kNone: not checked
};

// Line 3 throughout.
msg_usb_line_status ring(int n, bool loop = false) { return hw(3, n, true, loop); }
// Installed, on hook, no ringing and no loop current: the report that takes a line to idle.
msg_usb_line_status idle_report() { return hw(3, 0, false, false); }
msg_usb_line_status loop_only() { return hw(3, 0, false, true); }
// Seized report; the argument says whether loop current is present, which the dip3 rows use to
// tell the hook transition from a far-end drop.
msg_usb_line_status seized(bool loop) { return hw(3, 0, false, loop, true); }
// Seized with loop current on the given route; routes decide whether the line lands on hold, a
// handset, the auto attendant or on air.
msg_usb_line_status found(int route) { return hw(3, 0, false, true, true, route); }
// Report with the installed flag cleared, which takes the line to STATE_NOT_INSTALLED.
msg_usb_line_status gone() { return hw(3, 0, false, false, false, 0, false); }

// Ring counts accumulate across reports: with auto attendant on and a message recorded, ring(6)
// answers, and DIP switch 1 moves that to ring(2).
const hw_case kRules[] = {
    // Installed rule.
    {"not installed report", 0, {}, false, false, kNone, {gone()}, STATE_NOT_INSTALLED, kNone},
    {"installed on hook", 0, {}, false, false, STATE_NOT_INSTALLED, {idle_report()}, STATE_IDLE, kNone},
    {"found off hook on hold audio", 0, {}, false, false, STATE_NOT_INSTALLED, {found(0)}, STATE_HOLD, kNone},
    {"found off hook on handset 3", 0, {}, false, false, STATE_NOT_INSTALLED, {found(3)}, STATE_HANDSET, 4},
    // Nothing plays (the audio status shows no channel busy), so it goes on to hold.
    {"found off hook on auto attendant with nothing playing is held", 0, {}, false, false, STATE_NOT_INSTALLED,
     {found(5)}, STATE_HOLD, -1},
    {"found off hook on hybrid 2", 0, {}, false, false, STATE_NOT_INSTALLED, {found(7)}, STATE_ON_AIR, 1},
    {"found off hook, route unknown", 0, {}, false, false, STATE_NOT_INSTALLED, {found(8)}, STATE_NOT_INSTALLED, kNone},
    {"shared line found off hook is idle", 3, {}, false, false, STATE_NOT_INSTALLED, {found(7)}, STATE_IDLE, kNone},
    // Ringing and the automatic answer.
    {"ringing starts", 0, {}, false, false, kNone, {ring(1)}, STATE_RINGING, -1},
    {"ringing stops", 0, {}, false, false, kNone, {ring(1), idle_report()}, STATE_IDLE, kNone},
    {"five rings do not answer", 0, {}, true, true, kNone, {ring(1), ring(2), ring(3), ring(4), ring(5)},
     STATE_RINGING, kNone},
    {"ring 6 answers", 0, {}, true, true, kNone, {ring(1), ring(6, true)}, STATE_AUTO_ATTENDANT, 0},
    {"first report at ring 6 answers", 0, {}, true, true, kNone, {ring(6, true)}, STATE_AUTO_ATTENDANT, 0},
    {"dip1: ring 2 answers", 0, {1}, true, true, kNone, {ring(1), ring(2, true)}, STATE_AUTO_ATTENDANT, 0},
    {"no message recorded: hold", 0, {}, true, false, kNone, {ring(6)}, STATE_HOLD, kNone},
    {"auto attendant off keeps ringing", 0, {}, false, true, kNone, {ring(9)}, STATE_RINGING, kNone},
    {"mode 1 keeps ringing", 1, {}, true, true, kNone, {ring(9)}, STATE_RINGING, kNone},
    {"utility line keeps ringing", 2, {}, true, true, kNone, {ring(9)}, STATE_RINGING, kNone},
    {"mode 2 with dip0 answers", 2, {0}, true, true, kNone, {ring(6, true)}, STATE_AUTO_ATTENDANT, 0},
    {"shared line keeps ringing", 4, {}, true, true, kNone, {ring(9)}, STATE_RINGING, kNone},
    // Loop-through.
    {"dip2: loop current on an idle line", 0, {2}, false, false, kNone, {loop_only()}, STATE_LOOP_THRU, kNone},
    {"dip2 off: no loop-through", 0, {}, false, false, kNone, {loop_only()}, STATE_IDLE, kNone},
    {"dip2: not while ringing", 0, {2}, false, false, kNone, {ring(1, true)}, STATE_RINGING, kNone},
    {"dip2: shared line never loops through", 3, {2}, false, false, kNone, {loop_only()}, STATE_IDLE, kNone},
    {"loop current gone ends loop-through", 0, {2}, false, false, kNone, {loop_only(), idle_report()}, STATE_IDLE,
     kNone},
    {"loop-through ends when dip2 is off", 0, {}, false, false, STATE_LOOP_THRU, {loop_only()}, STATE_IDLE, kNone},
    // Far-end disconnect.
    {"dip3: no drop during the hook transition", 0, {3}, false, false, STATE_HOLD, {seized(false)}, STATE_HOLD, kNone},
    {"dip3: drop once loop current was seen", 0, {3}, false, false, STATE_HOLD, {seized(true), seized(false)},
     STATE_IDLE, kNone},
    {"dip3: shared line not dropped during the hook transition", 4, {3}, false, false, STATE_HOLD, {seized(false)},
     STATE_HOLD, kNone},
    {"dip3 off: no drop", 0, {}, false, false, STATE_HOLD, {seized(true), seized(false)}, STATE_HOLD, kNone},
    {"dip3: shared line dropped too", 4, {3}, false, false, STATE_HOLD, {seized(true), seized(false)}, STATE_IDLE,
     kNone},
};

class hardware_rules : public ::testing::TestWithParam<hw_case> {};

TEST_P(hardware_rules, sequence) {
    const hw_case& c = GetParam();
    // Each row gets a fresh module, so no DIP switch or state leaks between rows.
    auto m = started_module();
    line_state& line = m->line(3);
    line.set_mode(c.mode);
    for (int d : c.dips_on) m->set_dip_switch(d, 1);
    m->aa_enabled = c.aa_enabled;
    // Handled before the reports so the answer decision at the answering ring already knows
    // whether a message is recorded.
    auto audio = audio_status(2, {}, c.has_ogm);
    m->handle(audio);
    // Forced directly, without a report, after all setup; kNone leaves the idle state start-up
    // produced.
    if (c.from != kNone) line.set_state(c.from);

    for (auto report : c.reports) m->handle(report);

    EXPECT_EQ(line.state, c.to);
    if (c.location != kNone) { EXPECT_EQ(line.location, c.location); }
    // Stops the row before back() is called on an empty vector.
    ASSERT_FALSE(m->line_statuses.empty());
    EXPECT_EQ(m->line_statuses.back().line_id, 3);
    EXPECT_EQ(m->line_statuses.back().state, c.to);
}

INSTANTIATE_TEST_SUITE_P(table, hardware_rules, ::testing::ValuesIn(kRules), case_name());

// The hook transition ends at the first report whose loop current agrees with the line's
// state: present on a seized line, absent on an unseized one.
struct transition_case {
    const char* name;
    // Going hold then idle makes two hook changes; the row checks only the transition left by the
    // last one.
    std::vector<int> states;  // set in turn from idle; each hook change starts a transition
    msg_usb_line_status report;
    bool ignoring;  // ignore_loop_current afterwards
};

// A transition ends only when loop current agrees with the hook: present after seizing, absent
// after dropping; any other report keeps ignoring it.
const transition_case kTransitions[] = {
    {"held: loop current ends it", {STATE_HOLD}, seized(true), false},
    {"held: no loop current yet", {STATE_HOLD}, seized(false), true},
    {"dropped: loop current gone ends it", {STATE_HOLD, STATE_IDLE}, idle_report(), false},
    {"dropped: loop current still there", {STATE_HOLD, STATE_IDLE}, loop_only(), true},
};

class hook_transition : public ::testing::TestWithParam<transition_case> {};

TEST_P(hook_transition, ends_when_loop_current_agrees) {
    const transition_case& c = GetParam();
    auto m = started_module();
    for (int s : c.states) m->line(3).set_state(s);
    // Precondition: the state changes themselves must have started a transition, or the report
    // would prove nothing.
    ASSERT_TRUE(m->line(3).ignore_loop_current);
    // Drops the statuses set_state published, so line_statuses holds only what the report caused.
    m->clear();
    auto report = c.report;
    m->handle(report);
    EXPECT_EQ(m->line(3).ignore_loop_current, c.ignoring);
    ASSERT_FALSE(m->line_statuses.empty());
    EXPECT_EQ(m->line_statuses.back().ignore_loop_current, c.ignoring);
}

INSTANTIATE_TEST_SUITE_P(table, hook_transition, ::testing::ValuesIn(kTransitions), case_name());

// A report that moves a line publishes it only with its new place, also when the next-line
// marking inside the state change publishes it first.
struct place_case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<msg_control_change_line_state> commands;
    bool priority_override;  // given to line 3 before the report
    msg_usb_line_status report;
    int state;
    int location;
};

const place_case kPlaces[] = {
    {"ringing after a call on air", {}, {command(3, COMMAND_ON_AIR), command(3, COMMAND_DROP)}, false, ring(1),
     STATE_RINGING, -1},
    {"found on hybrid 2 while marked", {{"CONFIG_CLUSTERING", "1"}}, {}, true, found(7), STATE_ON_AIR, 1},
    {"found on handset 2 while marked", {{"CONFIG_CLUSTERING", "1"}}, {}, true, found(2), STATE_HANDSET, 2},
};

class published_place : public ::testing::TestWithParam<place_case> {};

TEST_P(published_place, is_never_stale) {
    const place_case& c = GetParam();
    auto m = started_module(c.env);
    for (auto cmd : c.commands) m->handle(cmd);
    if (c.priority_override) {
        auto over = flags(3, FLAG_PRIORITY, true);
        m->handle(over);
        ASSERT_TRUE(m->line(3).priority);
    }
    m->clear();
    auto report = c.report;
    m->handle(report);
    EXPECT_EQ(m->line(3).state, c.state);
    ASSERT_GE(m->published(3), 1);
    for (const auto& s : m->line_statuses) {
        if (s.line_id != 3) continue;
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.location, c.location);
    }
}

INSTANTIATE_TEST_SUITE_P(table, published_place, ::testing::ValuesIn(kPlaces), case_name());

TEST(hardware_rules_busied_out, loop_through_ends_busied_out_for_modes_0_and_1) {
    // Modes 0 and 1 fall back to busied out when loop-through ends on a busied-out module; mode 2
    // goes to idle.
    for (auto [mode, expected] : {std::pair{0, STATE_BUSIED_OUT}, {1, STATE_BUSIED_OUT}, {2, STATE_IDLE}}) {
        auto m = started_module();
        m->set_dip_switch(2, 1);
        // Set directly on the module before any report, so loop-through starts from an otherwise
        // untouched idle line.
        m->busied_out = true;
        m->line(3).set_mode(mode);
        auto loop = loop_only();
        m->handle(loop);
        // Precondition: DIP switch 2 and loop current must have produced loop-through before the
        // idle report ends it.
        ASSERT_EQ(m->line(3).state, STATE_LOOP_THRU);
        auto quiet = idle_report();
        m->handle(quiet);
        EXPECT_EQ(m->line(3).state, expected) << "mode " << mode;
    }
}

TEST(hardware_rules_changes, identical_report_and_foreign_line_numbers_do_nothing) {
    auto m = started_module();
    auto first = ring(1);
    m->handle(first);
    ASSERT_FALSE(m->line_statuses.empty());
    EXPECT_EQ(m->line_statuses.back().state, STATE_RINGING);
    // Empties the recorded order so anything done by the repeated ring or the foreign lines would
    // show up in it.
    m->clear();
    auto again = ring(1);
    m->handle(again);
    // 12 and -1 lie outside the lines the module keeps; reports for them must change and publish
    // nothing.
    for (int line_id : {12, -1}) {
        auto foreign = hw(line_id, 1, true, false);
        m->handle(foreign);
    }
    EXPECT_TRUE(m->order.empty());

    // A first report is applied even when it matches an empty report.
    auto nothing = hw(0, 0, false, false, false, 0, false);
    m->handle(nothing);
    EXPECT_EQ(m->line(0).state, STATE_NOT_INSTALLED);
}

TEST(hardware_rules_changes, installed_count_follows_reports_with_clustering) {
    auto m = started_module({{"CONFIG_CLUSTERING", "1"}});
    // With clustering the module starts counting no installed lines until reports arrive.
    EXPECT_EQ(m->num_lines, 0);
    auto report = hw(3, 0, false, false);
    m->handle(report);
    EXPECT_EQ(m->line(3).state, STATE_IDLE);
    EXPECT_EQ(m->num_lines, 1);
    // Installing a line publishes one system status carrying the new count.
    ASSERT_EQ(m->system_statuses.size(), 1u);
    EXPECT_EQ(m->system_statuses[0].num_lines, 1);

    m->clear();
    auto lost = hw(3, 0, false, false, false, 0, false);
    m->handle(lost);
    EXPECT_EQ(m->num_lines, 0);
    EXPECT_EQ(m->system_statuses.size(), 1u);
}

}  // namespace
