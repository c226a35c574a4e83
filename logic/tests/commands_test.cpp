// Line commands on one line, the hybrid choice, the selectors with busy-out, and flags.
#include "logic_fixture.h"
#include "messaging/names.h"

#include <climits>
#include <sstream>

namespace {

// Sentinel for a location: as from_location it leaves the location as set_state left it, and as
// to_location it skips the location check. It lies outside the hybrid numbers 0 and 1 and the
// device masks the tables use, so it never clashes with a real expected location.
constexpr int kNone = -99;  // "don't care" for a location

struct command_case {
    const char* name;
    int mode;
    bool busied_out;
    int from;           // state the line is put in first
    int from_location;
    int cmd;
    int device;
    int to;
    int to_location;    // kNone: not checked
    // False only where the line ignores the command outright, such as a loop-thru line or a
    // handset line commanded by a device other than its holder.
    bool published;
};

// The busied-out drop rows show the return state depends on mode: with busied_out set, modes 0, 1
// and 4 fall back to STATE_BUSIED_OUT, while modes 2 and 3 go to STATE_IDLE. Command 9, which has
// no meaning here, still publishes the unchanged state, unlike the ignored loop-thru and
// foreign-device rows.
const command_case kCommands[] = {
    {"drop idles a held line", 0, false, STATE_HOLD, kNone, COMMAND_DROP, 1, STATE_IDLE, kNone, true},
    {"drop while busied out, mode 0", 0, true, STATE_ON_AIR, 0, COMMAND_DROP, 1, STATE_BUSIED_OUT, kNone, true},
    {"drop while busied out, mode 1", 1, true, STATE_HOLD, kNone, COMMAND_DROP, 1, STATE_BUSIED_OUT, kNone, true},
    {"drop while busied out, mode 2", 2, true, STATE_HOLD, kNone, COMMAND_DROP, 1, STATE_IDLE, kNone, true},
    {"drop while busied out, mode 3", 3, true, STATE_HOLD, kNone, COMMAND_DROP, 1, STATE_IDLE, kNone, true},
    {"drop while busied out, mode 4", 4, true, STATE_HOLD, kNone, COMMAND_DROP, 1, STATE_BUSIED_OUT, kNone, true},
    {"busy-out from idle", 0, false, STATE_IDLE, kNone, COMMAND_BUSY_OUT, 1, STATE_BUSIED_OUT, kNone, true},
    {"busy-out from on air", 4, false, STATE_ON_AIR, 1, COMMAND_BUSY_OUT, 1, STATE_BUSIED_OUT, kNone, true},
    {"busy-out leaves a mode 3 line", 3, false, STATE_HOLD, kNone, COMMAND_BUSY_OUT, 1, STATE_HOLD, kNone, true},
    {"unbusy from busied out", 0, false, STATE_BUSIED_OUT, kNone, COMMAND_UNBUSY, 1, STATE_IDLE, kNone, true},
    {"unbusy leaves a held line", 0, false, STATE_HOLD, kNone, COMMAND_UNBUSY, 1, STATE_HOLD, kNone, true},
    {"unbusy leaves a mode 3 line", 3, false, STATE_BUSIED_OUT, kNone, COMMAND_UNBUSY, 1, STATE_BUSIED_OUT, kNone, true},
    {"hold from ringing", 0, false, STATE_RINGING, kNone, COMMAND_HOLD, 1, STATE_HOLD, kNone, true},
    {"hold twice screens", 0, false, STATE_HOLD, kNone, COMMAND_HOLD, 1, STATE_SCREENED_HOLD, kNone, true},
    {"hold on screened hold stays", 0, false, STATE_SCREENED_HOLD, kNone, COMMAND_HOLD, 1, STATE_SCREENED_HOLD, kNone, true},
    {"hold from on air", 0, false, STATE_ON_AIR, 0, COMMAND_HOLD, 1, STATE_HOLD, kNone, true},
    {"hold acts on a line not installed", 0, false, STATE_NOT_INSTALLED, kNone, COMMAND_HOLD, 1, STATE_HOLD, kNone, true},
    {"on-air from hold", 0, false, STATE_HOLD, kNone, COMMAND_ON_AIR, 1, STATE_ON_AIR, 0, true},
    {"on-air on air stays", 0, false, STATE_ON_AIR, 1, COMMAND_ON_AIR, 1, STATE_ON_AIR, 1, true},
    {"handset from hold", 0, false, STATE_HOLD, kNone, COMMAND_HANDSET, 4, STATE_HANDSET, 4, true},
    {"handset by its holder stays", 0, false, STATE_HANDSET, 4, COMMAND_HANDSET, 4, STATE_HANDSET, 4, true},
    {"holder drops its handset line", 0, false, STATE_HANDSET, 4, COMMAND_DROP, 4, STATE_IDLE, kNone, true},
    {"foreign device ignored on handset", 0, false, STATE_HANDSET, 4, COMMAND_DROP, 2, STATE_HANDSET, 4, false},
    {"loop-thru ignores drop", 0, false, STATE_LOOP_THRU, kNone, COMMAND_DROP, 1, STATE_LOOP_THRU, kNone, false},
    {"loop-thru ignores hold", 0, false, STATE_LOOP_THRU, kNone, COMMAND_HOLD, 1, STATE_LOOP_THRU, kNone, false},
    {"unknown command publishes unchanged", 0, false, STATE_HOLD, kNone, 9, 1, STATE_HOLD, kNone, true},
    {"shared line without a cluster link acts at once", 3, false, STATE_IDLE, kNone, COMMAND_HOLD, 1, STATE_HOLD, kNone, true},
};

class commands : public ::testing::TestWithParam<command_case> {};

TEST_P(commands, state_by_command) {
    const command_case& c = GetParam();
    auto m = started_module();
    line_state& line = m->line(3);
    line.set_mode(c.mode);
    line.set_state(c.from);
    // The location is set after set_state, so a state change can't overwrite it; rows with kNone
    // keep whatever set_state left.
    if (c.from_location != kNone) line.location = c.from_location;
    m->busied_out = c.busied_out;
    // The publication record is cleared after the setup, so the checks below count only what the
    // command itself caused.
    m->clear();

    auto request = command(3, c.cmd, c.device);
    m->handle(request);

    EXPECT_EQ(line.state, c.to);
    if (c.to_location != kNone) { EXPECT_EQ(line.location, c.to_location); }
    EXPECT_EQ(m->published(3) > 0, c.published);
    // When something was published, the last line status carries the final state, not an
    // intermediate one.
    if (c.published && !m->line_statuses.empty()) { EXPECT_EQ(m->line_statuses.back().state, c.to); }
}

INSTANTIATE_TEST_SUITE_P(table, commands, ::testing::ValuesIn(kCommands), case_name());

// The first set_state puts the line on air before the flags are raised; the second, to the same
// on-air state, is the change under test. It keeps locked but clears priority_override, and a move
// to hold then clears locked.
TEST(commands_flags, a_state_change_clears_locked_except_on_air) {
    auto m = started_module();
    line_state& line = m->line(0);
    line.set_state(STATE_ON_AIR);
    line.locked = true;
    line.priority_override = true;
    line.set_state(STATE_ON_AIR);
    EXPECT_TRUE(line.locked);
    EXPECT_FALSE(line.priority_override);
    line.set_state(STATE_HOLD);
    EXPECT_FALSE(line.locked);
}

// The line's time is renewed on ringing to hold (it becomes 2100, the clock at that change) but
// left alone on hold to screened hold, so it stays 2100 although the clock reads 2200.
TEST(commands_flags, hold_to_screened_hold_keeps_time_ringing_to_hold_renews_it) {
    auto m = started_module();
    line_state& line = m->line(0);
    m->clock = 2000;
    line.set_state(STATE_RINGING);
    m->clock = 2100;
    line.set_state(STATE_HOLD);
    EXPECT_EQ(line.time, 2100);
    m->clock = 2200;
    line.set_state(STATE_SCREENED_HOLD);
    EXPECT_EQ(line.time, 2100);
}

TEST(commands_flags, handset_takes_the_device_from_its_other_line) {
    auto m = started_module();
    auto first = command(7, COMMAND_HANDSET, 2);
    m->handle(first);
    // Cleared so published(7) counts only the release caused by the second handset command.
    m->clear();

    auto second = command(3, COMMAND_HANDSET, 2);
    m->handle(second);
    EXPECT_EQ(m->line(7).state, STATE_IDLE);
    EXPECT_EQ(m->published(7), 1);
    EXPECT_EQ(m->line(3).state, STATE_HANDSET);
    EXPECT_EQ(m->line(3).location, 2);

    auto foreign = command(3, COMMAND_HOLD, 1);
    m->handle(foreign);
    EXPECT_EQ(m->line(3).state, STATE_HANDSET);
}

// A handset command names one surface's handset by its mask (1, 2, 4 or 8). Any other
// device would leave the line "on handset" where no handset has it: its caller on hold
// audio, and no surface allowed to command it. It is refused before any line keeps it,
// so a waiting line still runs the command it kept before.
struct handset_case {
    const char* name;
    int device;
    // Whether the line should end on handset (and publish); false rows must leave it ringing and
    // silent.
    bool taken;
};

// Accepted masks have exactly one of the bits 1, 2, 4 or 8 set; 0, 3 (two bits), 16, 128 and -1
// are refused.
const handset_case kHandsets[] = {
    {"surface 0", 1, true},         {"surface 3", 8, true},         {"no handset", 0, false},
    {"two handsets", 3, false},     {"the mask of id 7", 128, false}, {"past surface 3", 16, false},
    {"negative", -1, false},
};

class handset_command : public ::testing::TestWithParam<handset_case> {};

TEST_P(handset_command, needs_one_surfaces_handset) {
    const handset_case& c = GetParam();
    auto m = started_module();
    m->line(2).set_state(STATE_RINGING);
    m->clear();
    auto handset = command(2, COMMAND_HANDSET, c.device);
    m->handle(handset);
    EXPECT_EQ(m->line(2).state, c.taken ? STATE_HANDSET : STATE_RINGING);
    EXPECT_EQ(m->published(2) > 0, c.taken);

    auto waiting = fresh_module();
    auto hold = command(3, COMMAND_HOLD);
    waiting->handle(hold);
    auto kept = command(3, COMMAND_HANDSET, c.device);
    waiting->handle(kept);
    auto report = hw(3, 0, false, true, true, 6);
    waiting->handle(report);
    EXPECT_EQ(waiting->line(3).state, c.taken ? STATE_HANDSET : STATE_HOLD);
}

INSTANTIATE_TEST_SUITE_P(table, handset_command, ::testing::ValuesIn(kHandsets), case_name());

// A call on the handset of a surface that has gone would be out of everyone's reach: a drop
// or a hold naming its line may come from any device once that surface's offline status has
// stood for 8 s (by the steady clock) with no online status since. A starting control module
// reports every surface offline before its first poll, so a fresher offline status opens
// nothing; nor does one from while the gateway was away, so the gateway's own resync starts
// every count again. Line 3 is on surface 2's handset (mask 4) throughout.
struct timed_status {
    // Surface mask of the status; 0 makes this entry a resync instead, and then `online` is
    // unused.
    int mask;  // 0: a resync from `from`
    bool online;
    // Milliseconds after the handset took the call; the test sets the steady clock to start plus
    // this before delivering the entry.
    long long at_ms;  // after the handset took the call
    // Source of a resync; ignored for surface statuses.
    address from{};
};

timed_status resync_from(const address& from, long long at_ms) { return {0, false, at_ms, from}; }
// A resync whose source is the gateway's address, the only source the table expects to restart the
// offline counts.
timed_status gateway_back(long long at_ms) { return resync_from(gateway_address(), at_ms); }

struct absent_case {
    const char* name;
    // Entries with at_ms greater than the command's are delivered after it; entries at the same
    // time come before it.
    std::vector<timed_status> statuses;  // in the order they come; those after at_ms come after the command
    int line_id;
    int cmd;
    int device;
    long long at_ms;  // when the command comes
    int state;        // line 3 afterwards
};

// The threshold the boundary rows probe: the offline status must have stood exactly kGone ms for a
// foreign drop to reach the line, and kGone - 1 is still too early.
constexpr long long kGone = module::kSurfaceGoneMs;

// Worked example, "offline again after online counts afresh": offline at 0, online at 1000,
// offline at 2000. The count restarts at 2000, so a drop at 2000 + kGone - 1 is refused, and at
// 2000 + kGone it idles the line. The selectors never reach the absent handset, and on-air or
// handset from another device stays refused however long the surface is gone.
const absent_case kAbsentHandsets[] = {
    {"surface offline: drop from surface 0", {{4, false, 0}}, 3, COMMAND_DROP, 1, kGone, STATE_IDLE},
    {"surface offline: hold from a client without a handset", {{4, false, 0}}, 3, COMMAND_HOLD, 0, kGone,
     STATE_HOLD},
    {"surface offline: on air keeps the holder rule", {{4, false, 0}}, 3, COMMAND_ON_AIR, 1, kGone, STATE_HANDSET},
    {"surface offline: handset keeps the holder rule", {{4, false, 0}}, 3, COMMAND_HANDSET, 1, kGone,
     STATE_HANDSET},
    {"surface offline: drop all passes it by", {{4, false, 0}}, SELECT_ALL_LINES, COMMAND_DROP, 1, kGone,
     STATE_HANDSET},
    {"surface offline: hold all unlocked passes it by", {{4, false, 0}}, SELECT_UNLOCKED_LINES, COMMAND_HOLD, 1,
     kGone, STATE_HANDSET},
    {"no status yet", {}, 3, COMMAND_DROP, 1, kGone, STATE_HANDSET},
    {"another surface offline", {{2, false, 0}, {4, true, 0}}, 3, COMMAND_DROP, 1, kGone, STATE_HANDSET},
    {"back online", {{4, false, 0}, {4, true, 0}}, 3, COMMAND_DROP, 1, kGone, STATE_HANDSET},
    {"the holder itself", {{4, true, 0}}, 3, COMMAND_DROP, 4, kGone, STATE_IDLE},
    {"the holder itself, surface just offline", {{4, false, 0}}, 3, COMMAND_DROP, 4, 0, STATE_IDLE},
    // How long the offline status has stood.
    {"offline 1 ms short of 8 s", {{4, false, 0}}, 3, COMMAND_DROP, 1, kGone - 1, STATE_HANDSET},
    {"offline, a drop, online within 8 s", {{4, false, 0}, {4, true, 3400}}, 3, COMMAND_DROP, 1, 1000,
     STATE_HANDSET},
    {"offline, online within 8 s, a drop 8 s on", {{4, false, 0}, {4, true, 3400}}, 3, COMMAND_DROP, 1, kGone,
     STATE_HANDSET},
    {"repeated offline statuses count from the first",
     {{4, false, 0}, {4, false, 1000}, {4, false, 5000}, {4, false, kGone - 1}}, 3, COMMAND_DROP, 1, kGone,
     STATE_IDLE},
    {"repeated offline statuses, 1 ms short of 8 s after the first", {{4, false, 0}, {4, false, 5000}}, 3,
     COMMAND_DROP, 1, kGone - 1, STATE_HANDSET},
    {"offline again after online counts afresh", {{4, false, 0}, {4, true, 1000}, {4, false, 2000}}, 3,
     COMMAND_DROP, 1, 2000 + kGone - 1, STATE_HANDSET},
    {"offline again after online, 8 s on", {{4, false, 0}, {4, true, 1000}, {4, false, 2000}}, 3, COMMAND_DROP, 1,
     2000 + kGone, STATE_IDLE},
    {"online first, offline for 8 s", {{4, true, 0}, {4, false, 1000}}, 3, COMMAND_DROP, 1, 1000 + kGone,
     STATE_IDLE},
    {"each surface has its own count", {{2, false, 0}, {4, false, 5000}}, 3, COMMAND_DROP, 1, kGone,
     STATE_HANDSET},
    // The gateway's return.
    {"gateway back 3 s in, a drop 1 ms short of 8 s after it", {{4, false, 0}, gateway_back(3000)}, 3,
     COMMAND_DROP, 1, 3000 + kGone - 1, STATE_HANDSET},
    {"gateway back 3 s in, a drop 8 s after it", {{4, false, 0}, gateway_back(3000)}, 3, COMMAND_DROP, 1,
     3000 + kGone, STATE_IDLE},
    {"gateway back with the call open, 1 ms short of 8 s after it", {{4, false, 0}, gateway_back(20000)}, 3,
     COMMAND_HOLD, 0, 20000 + kGone - 1, STATE_HANDSET},
    {"gateway back with the call open, 8 s after it", {{4, false, 0}, gateway_back(20000)}, 3, COMMAND_HOLD, 0,
     20000 + kGone, STATE_HOLD},
    {"offline statuses after the gateway's return count from it",
     {{4, false, 0}, gateway_back(3000), {4, false, 3100}, {4, false, 9000}}, 3, COMMAND_DROP, 1, 3000 + kGone,
     STATE_IDLE},
    {"gateway back three times, 1 ms short of 8 s after the last",
     {{4, false, 0}, gateway_back(3000), gateway_back(6000), gateway_back(9000)}, 3, COMMAND_DROP, 1,
     9000 + kGone - 1, STATE_HANDSET},
    {"gateway back three times, 8 s after the last",
     {{4, false, 0}, gateway_back(3000), gateway_back(6000), gateway_back(9000)}, 3, COMMAND_DROP, 1,
     9000 + kGone, STATE_IDLE},
    {"online after the gateway's return", {{4, false, 0}, gateway_back(3000), {4, true, 4000}}, 3, COMMAND_DROP,
     1, 3000 + kGone, STATE_HANDSET},
    {"a resync from the line logic restarts nothing", {{4, false, 0}, resync_from(address(MODULE_LOGIC, 0, -1), 3000)},
     3, COMMAND_DROP, 1, kGone, STATE_IDLE},
    {"a resync from the control module restarts nothing",
     {{4, false, 0}, resync_from(address(MODULE_CONTROL, 0, -1), 3000)}, 3, COMMAND_DROP, 1, kGone, STATE_IDLE},
    {"a resync from the XML server restarts nothing", {{4, false, 0}, resync_from(address(MODULE_XML, 0, -1), 3000)},
     3, COMMAND_DROP, 1, kGone, STATE_IDLE},
    {"a resync from a second gateway restarts nothing", {{4, false, 0}, resync_from(address(MODULE_USB, 1, -1), 3000)},
     3, COMMAND_DROP, 1, kGone, STATE_IDLE},
};

class absent_handset : public ::testing::TestWithParam<absent_case> {};

TEST_P(absent_handset, drop_or_hold_by_number_reaches_it) {
    const absent_case& c = GetParam();
    auto m = started_module();
    auto take = command(3, COMMAND_HANDSET, 4);
    m->handle(take);
    // Captured after the handset took the call, so every at_ms offset counts from that moment.
    const long long start = m->steady_ms;
    bool sent = false;
    // Sets the steady clock to the command's time and clears the record, so the publication check
    // sees only the command and anything after it.
    const auto send_command = [&] {
        m->steady_ms = start + c.at_ms;
        m->clear();
        auto request = command(c.line_id, c.cmd, c.device);
        m->handle(request);
        sent = true;
    };
    for (const timed_status& e : c.statuses) {
        // The command is slotted in before the first status that is strictly later. In "offline, a
        // drop, online within 8 s" the drop at 1000 goes before the online status at 3400; a
        // status at the command's own time goes first.
        if (!sent && e.at_ms > c.at_ms) send_command();
        m->steady_ms = start + e.at_ms;
        // A resync carries only its source; it is dispatched into the module through accept, like
        // a received message.
        if (e.mask == 0) {
            msg_switch_resync r;
            r.source = e.from;
            r.accept(*m);
        } else {
            auto s = surface_status(e.mask, e.online);
            s.accept(*m);
        }
    }
    // Every status came at or before the command's time, so the command goes last.
    if (!sent) send_command();
    EXPECT_EQ(m->line(3).state, c.state);
    EXPECT_EQ(m->published(3) > 0, c.state != STATE_HANDSET);
}

INSTANTIATE_TEST_SUITE_P(table, absent_handset, ::testing::ValuesIn(kAbsentHandsets), case_name());

// A GUI set to "none" answers on surface 0's handset, whatever surface 0 reports.
TEST(absent_handset, a_handset_command_is_taken_whatever_the_surface_reports) {
    auto m = started_module();
    m->line(2).set_state(STATE_RINGING);
    auto offline = surface_status(1, false);
    offline.accept(*m);
    auto answer = command(2, COMMAND_HANDSET, 1);
    m->handle(answer);
    EXPECT_EQ(m->line(2).state, STATE_HANDSET);
    EXPECT_EQ(m->line(2).location, 1);
}

// Any client may send it at will: one log line a second.
TEST(handset_command, refusals_are_logged_once_a_second) {
    std::ostringstream log;
    int64_t now_ms = 0;
    auto m = started_module();
    // Warnings go to the string stream, and the log limiter reads now_ms as its clock, so the test
    // controls when a second has passed.
    g_log.set_threshold(WARN);
    g_log.set_error_stream(&log);
    g_log.set_limit_clock([&] { return now_ms; });
    auto handset = command(2, COMMAND_HANDSET, 0);
    // Five refusals at time 0 produce one logged line and hold four back; the sixth, 1000 ms
    // later, logs a second line reporting "(4 similar lines held back)".
    for (int i = 0; i < 5; ++i) m->handle(handset);
    now_ms += 1000;
    m->handle(handset);
    // The global logger's clock and stream are put back and its threshold set to ERROR, so later
    // tests don't write into this local stream.
    g_log.reset_limit_clock();
    g_log.set_error_stream(&std::cerr);
    g_log.set_threshold(ERROR);

    const std::string text = log.str();
    size_t lines = 0;
    // Counts occurrences by searching again from one past each hit.
    for (size_t at = text.find("Refusing a handset command"); at != std::string::npos;
         at = text.find("Refusing a handset command", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << text;
    EXPECT_NE(text.find("(4 similar lines held back)"), std::string::npos) << text;
}

TEST(commands_flags, flags) {
    auto m = started_module();
    m->line(2).set_state(STATE_RINGING);
    m->line(5).priority_override = true;
    m->mark_next_line();
    ASSERT_TRUE(m->line(5).priority);
    m->clear();

    auto override2 = flags(2, FLAG_PRIORITY, true);
    m->handle(override2);
    EXPECT_FALSE(m->line(5).priority_override);
    EXPECT_TRUE(m->line(2).priority_override);
    EXPECT_TRUE(m->line(2).priority);
    EXPECT_FALSE(m->line(5).priority);
    EXPECT_GE(m->published(5), 1);
    EXPECT_EQ(m->published(2), 1);

    m->clear();
    auto lock = flags(2, FLAG_LOCKED, true);
    m->handle(lock);
    EXPECT_TRUE(m->line(2).locked);
    EXPECT_EQ(m->published(2), 1);

    m->clear();
    // Line ids out of range (12, 255, -1) and the undefined flag 7 must publish no line status at
    // all.
    for (int line_id : {12, 255, -1}) {
        auto ignored = flags(line_id, FLAG_LOCKED, true);
        m->handle(ignored);
    }
    auto unknown = flags(4, 7, true);
    m->handle(unknown);
    EXPECT_TRUE(m->line_statuses.empty());
}

// --- The hybrid choice ---

struct air_line {
    int line;
    int hybrid;
    bool locked;
};

// One hybrid row: num_lines and DIP switch 5 are set, the listed lines are put on air on the given
// hybrids, and `line` goes from hold to an on-air command. The row gives its resulting state, its
// hybrid when on air, and which preset lines are dropped to idle.
struct hybrid_case {
    const char* name;
    int num_lines;
    bool dip5;
    std::vector<air_line> on_air;
    int line;
    int state;     // of `line` afterwards
    int location;  // of `line` afterwards when on air
    // Preset on-air lines expected to be dropped to idle to make room; every other preset line
    // must stay on air.
    std::vector<int> dropped;
};

const hybrid_case kHybrids[] = {
    {"12 lines: line 5 uses hybrid 0", 12, false, {}, 5, STATE_ON_AIR, 0, {}},
    {"12 lines: line 6 uses hybrid 1", 12, false, {}, 6, STATE_ON_AIR, 1, {}},
    {"5 lines: line 1 uses hybrid 0", 5, false, {}, 1, STATE_ON_AIR, 0, {}},
    {"5 lines: line 2 uses hybrid 1", 5, false, {}, 2, STATE_ON_AIR, 1, {}},
    {"no lines counted: hybrid 1", 0, false, {}, 0, STATE_ON_AIR, 1, {}},
    {"unlocked call on the hybrid is dropped", 12, false, {{1, 0, false}, {7, 1, false}}, 3, STATE_ON_AIR, 0, {1}},
    {"one locked call: two share the hybrid", 12, false, {{1, 0, true}}, 3, STATE_ON_AIR, 0, {}},
    {"two locked calls refuse, unlocked dropped", 12, false, {{0, 0, true}, {1, 0, true}, {2, 0, false}}, 3, STATE_HOLD, kNone, {2}},
    {"dip5: empty hybrid 0 first", 12, true, {}, 9, STATE_ON_AIR, 0, {}},
    {"dip5: unlocked calls on both dropped", 12, true, {{1, 0, false}, {7, 1, false}}, 3, STATE_ON_AIR, 0, {1, 7}},
    {"dip5: hybrid 1 when 0 is busy", 12, true, {{1, 0, true}}, 3, STATE_ON_AIR, 1, {}},
    {"dip5: hybrid 1 with one locked call", 12, true, {{1, 0, true}, {7, 1, true}}, 3, STATE_ON_AIR, 1, {}},
    {"dip5: back to hybrid 0 with one locked", 12, true, {{1, 0, true}, {7, 1, true}, {8, 1, true}}, 3, STATE_ON_AIR, 0, {}},
    {"dip5: both full refuse", 12, true, {{0, 0, true}, {1, 0, true}, {7, 1, true}, {8, 1, true}}, 3, STATE_HOLD, kNone, {}},
};

class hybrid_choice : public ::testing::TestWithParam<hybrid_case> {};

TEST_P(hybrid_choice, chooses) {
    const hybrid_case& c = GetParam();
    auto m = started_module();
    m->set_dip_switch(5, c.dip5);
    for (const air_line& a : c.on_air) {
        m->line(a.line).set_state(STATE_ON_AIR);
        m->line(a.line).location = a.hybrid;
        m->line(a.line).locked = a.locked;
    }
    // The commanded line starts on hold; set after the presets so none of them can be the
    // commanded line's own setup.
    m->line(c.line).set_state(STATE_HOLD);
    m->num_lines = c.num_lines;
    m->clear();

    auto request = command(c.line, COMMAND_ON_AIR);
    m->handle(request);

    EXPECT_EQ(m->line(c.line).state, c.state);
    if (c.state == STATE_ON_AIR) { EXPECT_EQ(m->line(c.line).location, c.location); }
    // Refused or not, the line itself is published last.
    ASSERT_FALSE(m->line_statuses.empty());
    EXPECT_EQ(m->line_statuses.back().line_id, c.line);
    EXPECT_EQ(m->line_statuses.back().state, c.state);
    for (const air_line& a : c.on_air) {
        // Each preset line is either dropped (idle, published exactly once) or untouched on air.
        const bool dropped = std::count(c.dropped.begin(), c.dropped.end(), a.line) != 0;
        EXPECT_EQ(m->line(a.line).state, dropped ? STATE_IDLE : STATE_ON_AIR) << "line " << a.line;
        if (dropped) { EXPECT_EQ(m->published(a.line), 1) << "line " << a.line; }
    }
}

INSTANTIATE_TEST_SUITE_P(table, hybrid_choice, ::testing::ValuesIn(kHybrids), case_name());

// --- Selectors and busy-out ---

struct selector_case {
    const char* name;
    int selector;
    int cmd;
    bool dip0;
    bool dip5;
    // Compared against a snapshot taken after setup, so "changed" means any state change, whatever
    // the new state.
    std::vector<int> changed;  // lines expected to leave their starting state
    // 1 or 0 is the busied_out value expected in the one system status; -1 means none may be
    // published.
    int busied_out;            // -1: no system status published
};

// Starting point for every case: line 1 ringing, line 4 locked on air, line 6 mode 3,
// line 7 mode 4, line 8 mode 2, line 10 not installed; the rest idle.
void selector_setup(test_module& m) {
    m.line(1).set_state(STATE_RINGING);
    m.line(4).set_state(STATE_ON_AIR);
    m.line(4).location = 0;
    m.line(4).locked = true;
    m.line(6).set_mode(3);
    m.line(7).set_mode(4);
    m.line(8).set_mode(2);
    m.line(10).set_state(STATE_NOT_INSTALLED);
}

const selector_case kSelectors[] = {
    {"255 busy-out takes locked lines, skips 3, utility, not installed", 255, COMMAND_BUSY_OUT, false, false,
     {0, 1, 2, 3, 4, 5, 7, 9, 11}, 1},
    {"254 busy-out skips the locked line", 254, COMMAND_BUSY_OUT, false, false, {0, 1, 2, 3, 5, 7, 9, 11}, 1},
    {"dip0 on: mode 2 is an ordinary line", 254, COMMAND_BUSY_OUT, true, false, {0, 1, 2, 3, 5, 7, 8, 9, 11}, 1},
    {"254 unbusy clears the mark", 254, COMMAND_UNBUSY, false, false, {}, 0},
    {"255 hold leaves busied_out alone", 255, COMMAND_HOLD, false, false, {0, 1, 2, 3, 4, 5, 7, 9, 11}, -1},
    {"253 without dip5 does nothing", 253, COMMAND_HOLD, false, false, {}, -1},
    {"253 with dip5 commands the next line", 253, COMMAND_HOLD, false, true, {1}, -1},
    {"single line busy-out keeps the mark", 2, COMMAND_BUSY_OUT, false, false, {2}, -1},
    {"other selector does nothing", 200, COMMAND_BUSY_OUT, false, false, {}, -1},
    {"line 12 does nothing", 12, COMMAND_BUSY_OUT, false, false, {}, -1},
    {"negative line does nothing", -1, COMMAND_BUSY_OUT, false, false, {}, -1},
    {"lowest int does nothing", INT_MIN, COMMAND_BUSY_OUT, false, false, {}, -1},
};

class selectors : public ::testing::TestWithParam<selector_case> {};

TEST_P(selectors, select) {
    const selector_case& c = GetParam();
    auto m = started_module();
    selector_setup(*m);
    m->set_dip_switch(0, c.dip0);
    m->set_dip_switch(5, c.dip5);
    std::vector<int> before;
    // State snapshot after setup and DIP switches, taken before clear so only the command's
    // changes differ.
    for (auto& line : m->all_lines()) before.push_back(line->state);
    m->clear();

    auto request = command(c.selector, c.cmd);
    m->handle(request);

    for (int id = 0; id < module::kLines; ++id) {
        const bool expect_changed = std::count(c.changed.begin(), c.changed.end(), id) != 0;
        EXPECT_EQ(m->line(id).state != before[id], expect_changed) << "line " << id;
    }
    if (c.busied_out < 0) {
        EXPECT_TRUE(m->system_statuses.empty());
        // With no expected system status and no changed line, the command must not publish any
        // line status either.
        if (c.changed.empty()) { EXPECT_TRUE(m->line_statuses.empty()); }
    } else {
        ASSERT_EQ(m->system_statuses.size(), 1u);
        EXPECT_EQ(m->system_statuses[0].busied_out, c.busied_out == 1);
        // The system status must be the last message, after all line statuses the selector
        // produced.
        EXPECT_EQ(m->order.back(), "msg_logic_system_status");  // after the lines
    }
}

INSTANTIATE_TEST_SUITE_P(table, selectors, ::testing::ValuesIn(kSelectors), case_name());

TEST(busy_out, unbusy_all_returns_busied_lines_and_later_drops_stay_idle) {
    auto m = started_module();
    // Busy-out on every line sets the module-wide busied_out flag as well as each line's state.
    auto busy = command(255, COMMAND_BUSY_OUT);
    m->handle(busy);
    EXPECT_TRUE(m->busied_out);
    EXPECT_EQ(m->line(0).state, STATE_BUSIED_OUT);

    // While busied out a dropped call goes back to busied out.
    auto hold = command(0, COMMAND_HOLD);
    m->handle(hold);
    auto drop = command(0, COMMAND_DROP);
    m->handle(drop);
    EXPECT_EQ(m->line(0).state, STATE_BUSIED_OUT);

    auto unbusy = command(254, COMMAND_UNBUSY);
    m->handle(unbusy);
    EXPECT_FALSE(m->busied_out);
    for (auto& line : m->all_lines()) EXPECT_EQ(line->state, STATE_IDLE) << line->line_id;
}

}  // namespace
