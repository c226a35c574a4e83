// A restarted line logic: each line waits for its first hardware report, which places a
// call the hardware still holds, before it is published; a line with no report within
// the wait starts idle. Line 3 throughout; clocks are the test's.
#include "logic_fixture.h"
#include "messaging/names.h"

#include <algorithm>
#include <optional>
#include <set>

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

// Line 3's first report, or the end of the wait without one.
void place_line3(test_module& m, std::optional<msg_usb_line_status> report) {
    if (report)
        m.handle(*report);
    else
        end_the_wait(m);
}

struct first_case {
    const char* name;
    int mode;
    msg_usb_line_status report;
    int state;
    int location;
    int num_lines;  // after the report
    int after_wait;  // the state once the wait is over
};

const first_case kFirst[] = {
    {"hybrid 1 is on air", 0, found(6), STATE_ON_AIR, 0, 12, STATE_ON_AIR},
    {"hybrid 2 is on air", 0, found(7), STATE_ON_AIR, 1, 12, STATE_ON_AIR},
    {"hold audio is on hold", 0, found(0), STATE_HOLD, -1, 12, STATE_HOLD},
    {"handset 3 is on handset", 0, found(3), STATE_HANDSET, 4, 12, STATE_HANDSET},
    // No audio module answered during the wait: nothing plays to the caller.
    {"auto attendant without a channel", 0, found(5), STATE_AUTO_ATTENDANT, -1, 12, STATE_HOLD},
    {"vip line on air", 2, found(6), STATE_ON_AIR, 0, 12, STATE_ON_AIR},
    {"on hook is idle", 0, hw(3, 0, false, false), STATE_IDLE, -1, 12, STATE_IDLE},
    {"ringing", 0, hw(3, 2, true, false), STATE_RINGING, -1, 12, STATE_RINGING},
    {"not installed", 0, hw(3, 0, false, false, false, 0, false), STATE_NOT_INSTALLED, -1, 11, STATE_NOT_INSTALLED},
    {"shared line off hook is idle", 3, found(6), STATE_IDLE, -1, 12, STATE_IDLE},
    {"shared busy-all line off hook is idle", 4, found(0), STATE_IDLE, -1, 12, STATE_IDLE},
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
    if (c.after_wait == c.state) {
        EXPECT_EQ(m->published(3), published);
    } else {
        EXPECT_GT(m->published(3), published);
    }
    EXPECT_EQ(m->line(3).state, c.after_wait);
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
    EXPECT_TRUE(m->line_statuses.empty());

    place_line3(*m, c.report);
    const std::vector<int> states = states_of_line3(*m);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), c.first);
    EXPECT_EQ(states.back(), c.last);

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

// A command for every line reaches a waiting line only if the selector would take the
// line once it is placed: installed and, for "unlocked lines", not locked. A command for
// that one line runs whatever the report says.
struct selector_case {
    const char* name;
    int line_id;
    bool locked_first;  // line 3 is locked before the command comes
    std::optional<msg_usb_line_status> report;  // none: the wait ends without one
    bool runs;
};

const msg_usb_line_status kNotInstalled = hw(3, 0, false, false, false, 0, false);

const selector_case kSelected[] = {
    {"all lines skip a line found not installed", SELECT_ALL_LINES, false, kNotInstalled, false},
    {"unlocked lines skip a line found not installed", SELECT_UNLOCKED_LINES, false, kNotInstalled, false},
    {"unlocked lines skip a line locked before", SELECT_UNLOCKED_LINES, true, found(6), false},
    {"unlocked lines take an unlocked line", SELECT_UNLOCKED_LINES, false, found(6), true},
    {"all lines take a locked line", SELECT_ALL_LINES, true, found(6), true},
    {"all lines take a line that had no report", SELECT_ALL_LINES, false, std::nullopt, true},
    {"a command for the line runs on it", 3, false, kNotInstalled, true},
};

class selected_while_waiting : public ::testing::TestWithParam<selector_case> {};

TEST_P(selected_while_waiting, runs_only_where_the_selector_takes_the_line) {
    const selector_case& c = GetParam();
    auto m = fresh_module();
    if (c.locked_first) {
        auto lock = flags(3, FLAG_LOCKED, true);
        m->handle(lock);
    }
    auto busy = command(c.line_id, COMMAND_BUSY_OUT);
    m->handle(busy);
    m->clear();

    place_line3(*m, c.report);
    const std::vector<int> states = states_of_line3(*m);
    EXPECT_EQ(std::count(states.begin(), states.end(), STATE_BUSIED_OUT), c.runs ? 1 : 0);
    if (!c.runs) {
        EXPECT_EQ(m->line(3).state, states.front()) << "as placed";
        if (c.report && !c.report->installed) {
            EXPECT_EQ(m->num_lines, 11);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(table, selected_while_waiting, ::testing::ValuesIn(kSelected), case_name());

// A waiting line keeps its flag changes (the latest of each flag) with its command and
// carries them out in the order they came once it is placed: a flag set before the
// command is cleared by it, as on a placed line; one set after it stays.
struct request_step {
    bool is_flag;
    int value;  // the command, or the flag
    bool on;
};
constexpr request_step cmd(int command) { return {false, command, false}; }
constexpr request_step flag(int which, bool on) { return {true, which, on}; }

// Sends line 3 the requests in turn.
void send_to_line3(test_module& m, const std::vector<request_step>& steps) {
    for (const request_step& step : steps) {
        if (step.is_flag) {
            auto f = flags(3, step.value, step.on);
            m.handle(f);
        } else {
            auto k = command(3, step.value);
            m.handle(k);
        }
    }
}

struct order_case {
    const char* name;
    int route;  // where the first report finds line 3
    std::vector<request_step> steps;
    int state;
    bool locked;
    bool priority_override;
    bool marked;  // line 3, not line 5 (on hold longer), is the next line
};

const order_case kOrder[] = {
    {"a lock, then hold: hold clears it", 6, {flag(FLAG_LOCKED, true), cmd(COMMAND_HOLD)}, STATE_HOLD, false, false, false},
    {"hold, then a lock: it stays", 6, {cmd(COMMAND_HOLD), flag(FLAG_LOCKED, true)}, STATE_HOLD, true, false, false},
    {"a lock, then air: on air keeps it", 0, {flag(FLAG_LOCKED, true), cmd(COMMAND_ON_AIR)}, STATE_ON_AIR, true, false, false},
    {"a lock alone", 6, {flag(FLAG_LOCKED, true)}, STATE_ON_AIR, true, false, false},
    {"the latest change of a flag wins", 6, {flag(FLAG_LOCKED, true), flag(FLAG_LOCKED, false)}, STATE_ON_AIR, false, false, false},
    {"a lock after a command that a later one replaced comes first",
     6, {cmd(COMMAND_HOLD), flag(FLAG_LOCKED, true), cmd(COMMAND_ON_AIR)}, STATE_ON_AIR, true, false, false},
    {"hold, then priority: the line becomes the next line",
     6, {cmd(COMMAND_HOLD), flag(FLAG_PRIORITY, true)}, STATE_HOLD, false, true, true},
    {"priority, then hold: hold clears it", 6, {flag(FLAG_PRIORITY, true), cmd(COMMAND_HOLD)}, STATE_HOLD, false, false, false},
    {"priority alone moves the mark", 6, {flag(FLAG_PRIORITY, true)}, STATE_ON_AIR, false, true, true},
};

class kept_requests : public ::testing::TestWithParam<order_case> {};

TEST_P(kept_requests, run_in_the_order_they_came) {
    const order_case& c = GetParam();
    auto m = fresh_module();
    auto held = found(0, 5);
    m->handle(held);
    ASSERT_TRUE(m->line(5).priority);
    m->clock += 10;

    send_to_line3(*m, c.steps);
    EXPECT_EQ(m->published(3), 0);
    EXPECT_TRUE(m->line(5).priority) << "nothing moves before line 3 is placed";

    auto report = found(c.route);
    m->handle(report);
    EXPECT_EQ(m->line(3).state, c.state);
    EXPECT_EQ(m->line(3).locked, c.locked);
    EXPECT_EQ(m->line(3).priority_override, c.priority_override);
    EXPECT_EQ(m->line(3).priority, c.marked);
    EXPECT_EQ(m->line(5).priority, !c.marked);
    EXPECT_EQ(m->line_statuses.back().line_id, c.marked ? 5 : 3) << "the last change goes out";

    // Carried out once only.
    m->clear();
    end_the_wait(*m);
    EXPECT_EQ(m->published(3), 0);
}

INSTANTIATE_TEST_SUITE_P(table, kept_requests, ::testing::ValuesIn(kOrder), case_name());

// A call that the hardware holds on the auto-attendant route has no playback channel of
// this run: a message an earlier run started may still play to it. It returns to hold
// (no stop request) once no channel plays that no line owns, and at the end of the wait
// when no audio module has spoken; a line answered by this run is not held back by it.
enum class event { audio, place, end_wait, answer_line1 };
struct attendant_step {
    event what;
    std::set<int> busy;  // for an audio status (two channels)
    int state;           // line 3's state afterwards
};

struct attendant_case {
    const char* name;
    std::vector<attendant_step> steps;
};

const int kWaiting = STATE_NOT_INSTALLED;

const attendant_case kAttendant[] = {
    {"nothing plays: hold at once", {{event::audio, {}, kWaiting}, {event::place, {}, STATE_HOLD}}},
    {"the earlier message plays to its end",
     {{event::audio, {0}, kWaiting},
      {event::place, {}, STATE_AUTO_ATTENDANT},
      {event::audio, {0}, STATE_AUTO_ATTENDANT},
      {event::audio, {}, STATE_HOLD}}},
    {"placed before any audio status",
     {{event::place, {}, STATE_AUTO_ATTENDANT},
      {event::audio, {1}, STATE_AUTO_ATTENDANT},
      {event::audio, {}, STATE_HOLD}}},
    {"no audio module: hold when the wait ends",
     {{event::place, {}, STATE_AUTO_ATTENDANT}, {event::end_wait, {}, STATE_HOLD}}},
    {"an audio module that plays it keeps it past the wait",
     {{event::audio, {0}, kWaiting}, {event::place, {}, STATE_AUTO_ATTENDANT}, {event::end_wait, {}, STATE_AUTO_ATTENDANT}}},
    {"channels this run owns do not count",
     {{event::audio, {1}, kWaiting},
      {event::place, {}, STATE_AUTO_ATTENDANT},
      {event::answer_line1, {}, STATE_AUTO_ATTENDANT},
      {event::audio, {0, 1}, STATE_AUTO_ATTENDANT},
      {event::audio, {0}, STATE_HOLD}}},
};

class found_on_attendant : public ::testing::TestWithParam<attendant_case> {};

TEST_P(found_on_attendant, returns_to_hold_once_nothing_unowned_plays) {
    auto m = fresh_module();
    auto aa_on = global(GLOBAL_AUTO_ATTENDANT, true);
    m->handle(aa_on);
    for (const attendant_step& step : GetParam().steps) {
        switch (step.what) {
            case event::audio: {
                auto a = audio_status(2, step.busy);
                m->handle(a);
                break;
            }
            case event::place: {
                auto report = found(5);
                m->handle(report);
                break;
            }
            case event::end_wait: end_the_wait(*m); break;
            case event::answer_line1: {
                auto idle = hw(1, 0, false, false);
                m->handle(idle);
                auto rings = hw(1, 6, true, true);
                m->handle(rings);
                ASSERT_EQ(m->line(1).state, STATE_AUTO_ATTENDANT);
                ASSERT_EQ(m->line(1).location, 0);
                break;
            }
        }
        EXPECT_EQ(m->line(3).state, step.state);
    }
    for (const sent_audio& a : m->audio) EXPECT_TRUE(a.start) << "no stop request for channel " << a.channel;
    if (m->line(3).state == STATE_HOLD) {
        EXPECT_EQ(m->line_statuses.back().line_id, 3);
        EXPECT_EQ(m->line_statuses.back().state, STATE_HOLD);
    }
    if (m->line(1).state == STATE_AUTO_ATTENDANT) {
        EXPECT_EQ(m->aa_channels().count(0), 1u) << "line 1 keeps its channel";
    }
}

INSTANTIATE_TEST_SUITE_P(table, found_on_attendant, ::testing::ValuesIn(kAttendant), case_name());

// A request kept while the line waited acts on the call found on the auto attendant before
// that call returns to hold: a hold holds it (never a screened hold), and a flag change
// that came after the last command outlasts the return to hold. A message still playing
// to the call is stopped once the call has left the auto attendant: nobody hears it.
struct kept_on_attendant_case {
    const char* name;
    std::vector<request_step> steps;
    std::set<int> busy;  // the audio status before the report (two channels)
    int state;
    bool locked;
    std::vector<sent_audio> audio;  // the requests to the audio module
};

const kept_on_attendant_case kKeptOnAttendant[] = {
    {"hold holds it", {cmd(COMMAND_HOLD)}, {}, STATE_HOLD, false, {}},
    {"hold, then a lock", {cmd(COMMAND_HOLD), flag(FLAG_LOCKED, true)}, {}, STATE_HOLD, true, {}},
    {"a lock, then hold", {flag(FLAG_LOCKED, true), cmd(COMMAND_HOLD)}, {}, STATE_HOLD, false, {}},
    {"a lock alone survives the return to hold", {flag(FLAG_LOCKED, true)}, {}, STATE_HOLD, true, {}},
    {"hold while an earlier message plays", {cmd(COMMAND_HOLD)}, {0}, STATE_HOLD, false, {{0, false}}},
    {"handset takes it from the attendant", {cmd(COMMAND_HANDSET)}, {}, STATE_HANDSET, false, {}},
};

class kept_on_attendant : public ::testing::TestWithParam<kept_on_attendant_case> {};

TEST_P(kept_on_attendant, act_before_the_return_to_hold) {
    const kept_on_attendant_case& c = GetParam();
    auto m = fresh_module();
    auto a = audio_status(2, c.busy);
    m->handle(a);
    send_to_line3(*m, c.steps);
    auto report = found(5);
    m->handle(report);
    EXPECT_EQ(m->line(3).state, c.state);
    EXPECT_EQ(m->line(3).locked, c.locked);
    EXPECT_EQ(m->line_statuses.back().line_id, 3);
    EXPECT_EQ(m->line_statuses.back().state, c.state);
    EXPECT_EQ(m->audio, c.audio);
}

INSTANTIATE_TEST_SUITE_P(table, kept_on_attendant, ::testing::ValuesIn(kKeptOnAttendant), case_name());

// The latest priority request holds across the lines, as it does without the wait: a
// request for another line, set or cleared, makes a waiting line forget the change it kept.
struct kept_priority_case {
    const char* name;
    bool line3_first;  // line 3's kept request comes before line 5's
    bool line5_on;     // what line 5's request asks
    bool line3_override;
    bool line5_override;
};

const kept_priority_case kKeptPriority[] = {
    {"a later request for another line wins", true, true, false, true},
    {"a later clearing for another line wins", true, false, false, false},
    {"the kept request is the latest", false, true, true, false},
};

class kept_priority : public ::testing::TestWithParam<kept_priority_case> {};

TEST_P(kept_priority, the_latest_request_holds) {
    const kept_priority_case& c = GetParam();
    auto m = fresh_module();
    auto held = found(0, 5);
    m->handle(held);
    auto line3 = flags(3, FLAG_PRIORITY, true);
    auto line5 = flags(5, FLAG_PRIORITY, c.line5_on);
    if (c.line3_first) m->handle(line3);
    m->handle(line5);
    if (!c.line3_first) m->handle(line3);

    auto report = found(0);
    m->handle(report);
    EXPECT_EQ(m->line(3).priority_override, c.line3_override);
    EXPECT_EQ(m->line(5).priority_override, c.line5_override);
}

INSTANTIATE_TEST_SUITE_P(table, kept_priority, ::testing::ValuesIn(kKeptPriority), case_name());

// A gateway that reports only after the wait: the line started idle and was published so,
// and its first report, when it comes, places the call the hardware holds just as inside
// the wait. A line that a command has moved meanwhile keeps the ordinary rules, and shared
// lines are placed idle.
struct late_case {
    const char* name;
    int mode;
    std::optional<int> command;     // sent to line 3 after the wait, before the report
    std::optional<std::set<int>> busy;  // an audio status before the report (two channels)
    msg_usb_line_status report;
    int state;
    int location;  // kNoPlace: not checked
};

constexpr int kNoPlace = -99;

const late_case kLate[] = {
    {"hybrid 1 is on air", 0, std::nullopt, std::nullopt, found(6), STATE_ON_AIR, 0},
    {"hybrid 2 is on air", 0, std::nullopt, std::nullopt, found(7), STATE_ON_AIR, 1},
    {"hold audio is on hold", 0, std::nullopt, std::nullopt, found(0), STATE_HOLD, kNoPlace},
    {"handset 2 is on handset", 0, std::nullopt, std::nullopt, found(2), STATE_HANDSET, 2},
    {"auto attendant without an audio module is held", 0, std::nullopt, std::nullopt, found(5), STATE_HOLD, kNoPlace},
    {"auto attendant with nothing playing is held", 0, std::nullopt, std::set<int>{}, found(5), STATE_HOLD, kNoPlace},
    {"auto attendant while an earlier message plays", 0, std::nullopt, std::set<int>{1}, found(5),
     STATE_AUTO_ATTENDANT, -1},
    {"on hook stays idle", 0, std::nullopt, std::nullopt, hw(3, 0, false, false), STATE_IDLE, kNoPlace},
    {"shared line is idle", 3, std::nullopt, std::nullopt, found(6), STATE_IDLE, kNoPlace},
    {"shared busy-all line is idle", 4, std::nullopt, std::nullopt, found(6), STATE_IDLE, kNoPlace},
    {"busied out meanwhile stays busied out", 0, COMMAND_BUSY_OUT, std::nullopt, found(6), STATE_BUSIED_OUT,
     kNoPlace},
    {"held meanwhile stays held", 0, COMMAND_HOLD, std::nullopt, found(6), STATE_HOLD, kNoPlace},
    {"put on air meanwhile stays on its hybrid", 0, COMMAND_ON_AIR, std::nullopt, found(7), STATE_ON_AIR, 0},
};

class late_first_report : public ::testing::TestWithParam<late_case> {};

TEST_P(late_first_report, places_the_call_found) {
    const late_case& c = GetParam();
    auto m = fresh_module({{"CONFIG_LINE4", std::to_string(c.mode)}});
    end_the_wait(*m);
    ASSERT_EQ(m->line(3).state, STATE_IDLE);
    if (c.command) {
        auto k = command(3, *c.command);
        m->handle(k);
    }
    if (c.busy) {
        auto a = audio_status(2, *c.busy);
        m->handle(a);
    }
    m->clear();

    auto report = c.report;
    m->handle(report);
    EXPECT_EQ(m->line(3).state, c.state);
    if (c.location != kNoPlace) { EXPECT_EQ(m->line(3).location, c.location); }
    ASSERT_GE(m->published(3), 1);
    EXPECT_EQ(m->line_statuses.back().state, c.state);
    EXPECT_TRUE(m->audio.empty()) << "no audio request for a call found";

    // Only the first report places: a later one that finds the line off hook again
    // follows the ordinary rules.
    auto idle = hw(3, 0, false, false);
    m->handle(idle);
    auto again = found(6);
    m->handle(again);
    if (c.state == STATE_IDLE) { EXPECT_EQ(m->line(3).state, STATE_IDLE); }
}

INSTANTIATE_TEST_SUITE_P(table, late_first_report, ::testing::ValuesIn(kLate), case_name());

// A call found off hook with no loop current has lost its far end (it hung up while the
// line logic was away). Placing it starts no hook transition, so the far-end rule drops
// it once DIP switch 3 is known on: at the placing report when the switch is known, else
// at the switch's report, which the gateway sends after the lines of the same frame. A
// line that a command moved since, one found with loop current, and a switch reported off
// keep the call. A message that an earlier run left playing to a call found on the auto
// attendant plays to nobody once the call has gone: when it went before any audio status,
// the first status afterwards gets a stop for each channel it shows busy, and no later one.
enum class placing { in_the_wait, late, clustered };

struct gone_case {
    const char* name;
    placing how;
    int route;
    bool loop_current;
    bool switch_first;              // DIP switch 3 reported before the line
    bool switch_on;
    std::optional<int> kept;        // a command kept for the line while it waited
    int state;                      // line 3 once the switches are reported
    std::vector<std::set<int>> audio_after = {};  // busy channels of the audio statuses then (two channels)
    std::vector<int> stopped = {};                // the channels those statuses bring a stop for
};

const gone_case kGone[] = {
    {"on hold, switch after", placing::in_the_wait, 0, false, false, true, std::nullopt, STATE_IDLE, {{0, 1}}, {}},
    {"on a handset, switch after", placing::in_the_wait, 2, false, false, true, std::nullopt, STATE_IDLE},
    {"on air, switch after", placing::in_the_wait, 6, false, false, true, std::nullopt, STATE_IDLE},
    {"on the auto attendant, switch after", placing::in_the_wait, 5, false, false, true, std::nullopt, STATE_IDLE,
     {{0, 1}, {}, {1}}, {0, 1}},
    {"on the auto attendant, nothing plays at the first audio status", placing::in_the_wait, 5, false, false, true,
     std::nullopt, STATE_IDLE, {{}, {0}}, {}},
    {"on hold, switch first", placing::in_the_wait, 0, false, true, true, std::nullopt, STATE_IDLE},
    {"late report on hold, switch after", placing::late, 0, false, false, true, std::nullopt, STATE_IDLE},
    {"late report on the auto attendant", placing::late, 5, false, false, true, std::nullopt, STATE_IDLE, {{1}, {1}},
     {1}},
    {"clustered, on air, switch after", placing::clustered, 7, false, false, true, std::nullopt, STATE_IDLE},
    {"clustered, on hold, switch first", placing::clustered, 0, false, true, true, std::nullopt, STATE_IDLE},
    {"a caller on the line stays", placing::in_the_wait, 0, true, false, true, std::nullopt, STATE_HOLD},
    {"the switch off keeps it", placing::in_the_wait, 0, false, false, false, std::nullopt, STATE_HOLD},
    {"a kept busy-out keeps the line", placing::in_the_wait, 6, false, false, true, COMMAND_BUSY_OUT,
     STATE_BUSIED_OUT},
};

class found_far_end_gone : public ::testing::TestWithParam<gone_case> {};

TEST_P(found_far_end_gone, is_dropped_once_the_switch_is_known) {
    const gone_case& c = GetParam();
    auto m = fresh_module(c.how == placing::clustered ? std::map<std::string, std::string>{{"CONFIG_CLUSTERING", "1"}}
                                                      : std::map<std::string, std::string>{});
    if (c.how == placing::late) end_the_wait(*m);
    if (c.kept) {
        auto k = command(3, *c.kept);
        m->handle(k);
    }
    auto early = dip(3, c.switch_on);
    if (c.switch_first) m->handle(early);

    auto report = hw(3, 0, false, c.loop_current, true, c.route);
    m->handle(report);
    for (int index = 0; index < 8; ++index) {
        auto d = dip(index, index == 3 && c.switch_on);
        m->handle(d);
    }
    EXPECT_EQ(m->line(3).state, c.state);
    EXPECT_EQ(m->line_statuses.back().line_id, 3);
    EXPECT_EQ(m->line_statuses.back().state, c.state);

    m->audio.clear();
    for (const std::set<int>& busy : c.audio_after) {
        auto a = audio_status(2, busy);
        m->handle(a);
    }
    std::vector<sent_audio> stops;
    for (int channel : c.stopped) stops.push_back({channel, false});
    EXPECT_EQ(m->audio, stops);

    // Later reports of the switch judge nothing again.
    m->line(3).set_state(STATE_HOLD);
    auto again = dip(3, c.switch_on);
    m->handle(again);
    EXPECT_EQ(m->line(3).state, STATE_HOLD);
}

INSTANTIATE_TEST_SUITE_P(table, found_far_end_gone, ::testing::ValuesIn(kGone), case_name());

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
