// tarvik end to end: start-up, line modes, hardware reports, the auto attendant, global
// states and DIP switches (the rig is described in logic_e2e_rig.h).
#include "logic/tests/logic_e2e_rig.h"
#include "tests/harness/case_name.h"

#include <algorithm>

namespace {

using namespace logic_e2e;

// ---- Start-up ----------------------------------------------------------------------

struct startup_case {
    const char* name;
    std::map<std::string, std::string> env;
    bool clustered;
};

class StartUp : public LogicE2E, public ::testing::WithParamInterface<startup_case> {};

TEST_P(StartUp, PublishesLinesResyncAndSystemStatus) {
    const bool clustered = GetParam().clustered;
    // No gateway answers: what tarvik publishes by itself.
    strings published = bus->start(GetParam().env, false);
    const int installed = clustered ? 0 : 12;

    // Clustered lines wait for the hardware to install them, and the count of installed
    // lines drops to 0 at once; the lines are published "not installed" with the system
    // status, once at the end of start-up and once more when its own resync comes back.
    // Unclustered lines wait for their first reports and are not published meanwhile;
    // with none in time they start idle.
    strings expected;
    if (clustered) expected.push_back(system_text(0));
    expected.push_back("msg_switch_resync");
    for (int i = 0; i < 2; ++i) {
        expected.push_back(system_text(installed));
        if (clustered)
            for (int id = 0; id < 12; ++id) expected.push_back(line_text(id, kNotInstalled));
    }
    if (!clustered) {
        if (std::find(published.begin(), published.end(), line_text(11, kIdle)) == published.end())
            for (const std::string& s : bus->await(line_text(11, kIdle))) published.push_back(s);
        for (int id = 0; id < 12; ++id) expected.push_back(line_text(id, kIdle));
    }
    EXPECT_EQ(published, expected) << bus->log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartUp,
    ::testing::Values(startup_case{"plain", {}, false},
                      startup_case{"clustering_0", {{"CONFIG_CLUSTERING", "0"}}, false},
                      startup_case{"clustering_text", {{"CONFIG_CLUSTERING", "abc"}}, false},
                      startup_case{"clustering_1", {{"CONFIG_CLUSTERING", "1"}}, true},
                      startup_case{"clustering_with_id", {{"CONFIG_CLUSTERING", "1"}, {"CONFIG_CLUSTER_ID", "3"}}, true}),
    case_name());

// With clustering on, a line is counted once the hardware reports it, and no longer once
// it reports it gone.
TEST_F(LogicE2E, ClusteredLinesComeAndGoWithTheHardware) {
    bus->start({{"CONFIG_CLUSTERING", "1"}}, false);
    EXPECT_EQ(bus->hw(on_hook(2)), (strings{system_text(1), line_text(2, kIdle)}));
    EXPECT_EQ(bus->hw(on_hook(5)), (strings{system_text(2), line_text(5, kIdle)}));
    report gone = on_hook(2);
    gone.installed = false;
    EXPECT_EQ(bus->hw(gone), (strings{system_text(1), line_text(2, kNotInstalled)}));
}

// ---- Line modes from the environment ------------------------------------------------

struct mode_case {
    const char* name;
    std::string key;
    std::string value;
    int line;
    bool dip0;
    std::string after_ring6;    // auto attendant on, no outgoing message: answered on hold
    std::string after_busy254;  // busy-out of all unlocked lines
    std::string after_drop;     // the line dropped while the system is busied out
};

void PrintTo(const mode_case& c, std::ostream* os) { *os << c.name; }

class LineModes : public LogicE2E, public ::testing::WithParamInterface<mode_case> {};

TEST_P(LineModes, DecideAnswerSelectorsAndDrop) {
    const mode_case& c = GetParam();
    bus->start({{c.key, c.value}});
    if (c.dip0) bus->dip(0, true);
    bus->global(AUTO_ATTENDANT, true);
    bus->hw(ringing(c.line, 6));
    EXPECT_EQ(bus->line(c.line), c.after_ring6);
    bus->command(UNLOCKED_LINES, BUSY_OUT);
    EXPECT_EQ(bus->line(c.line), c.after_busy254);
    bus->command(c.line, DROP);
    EXPECT_EQ(bus->line(c.line), c.after_drop);
}

const std::string kHeldFirst = "on hold (priority)";
const std::string kRingingFirst = "ringing ring #6 (priority)";
const std::string kRinging = "ringing ring #6";

INSTANTIATE_TEST_SUITE_P(
    Table, LineModes,
    ::testing::Values(
        mode_case{"mode0", "CONFIG_LINE3", "0", 2, false, kHeldFirst, kBusied, kBusied},
        mode_case{"above4_is_0", "CONFIG_LINE3", "7", 2, false, kHeldFirst, kBusied, kBusied},
        mode_case{"negative_is_0", "CONFIG_LINE3", "-1", 2, false, kHeldFirst, kBusied, kBusied},
        mode_case{"text_is_0", "CONFIG_LINE3", "x", 2, false, kHeldFirst, kBusied, kBusied},
        mode_case{"mode1_no_attendant", "CONFIG_LINE12", "1", 11, false, kRingingFirst, kBusied, kBusied},
        mode_case{"mode2_utility", "CONFIG_LINE1", "2", 0, false, kRinging, kRinging, kIdle},
        mode_case{"mode2_dip0_acts_as_0", "CONFIG_LINE1", "2", 0, true, kHeldFirst, kBusied, kIdle},
        mode_case{"mode3_cluster", "CONFIG_LINE5", "3", 4, false, kRinging, kRinging, kIdle},
        mode_case{"mode4_cluster_busy_all", "CONFIG_LINE5", "4", 4, false, kRinging, kBusied, kBusied}),
    case_name());

// ---- Hardware reports ----------------------------------------------------------------

TEST_F(LogicE2E, RingingCountsAndStops) {
    bus->start();
    // The ringing line becomes the next line: once for the mark, once for the report.
    const std::string first = line_text(3, "ringing ring #1 (priority)");
    EXPECT_EQ(bus->hw(ringing(3, 1)), (strings{first, first}));
    EXPECT_EQ(bus->hw(ringing(3, 2)), (strings{line_text(3, "ringing ring #2 (priority)")}));
    EXPECT_TRUE(bus->hw(ringing(3, 2)).empty()) << "an unchanged report is ignored";
    EXPECT_TRUE(bus->hw(ringing(12, 1)).empty());
    EXPECT_TRUE(bus->hw(ringing(-1, 1)).empty());
    EXPECT_EQ(bus->hw(on_hook(3)), (strings{line_text(3, kIdle), line_text(3, kIdle)}));
}

struct seized_case {
    const char* name;
    std::string mode;
    int route;
    std::string state;
    int installed;
};

void PrintTo(const seized_case& c, std::ostream* os) { *os << c.name; }

class FoundOffHook : public LogicE2E, public ::testing::WithParamInterface<seized_case> {};

// A clustered unit learns from the first report what a line found off hook carries.
TEST_P(FoundOffHook, TakesStateFromRoute) {
    const seized_case& c = GetParam();
    bus->start({{"CONFIG_CLUSTERING", "1"}, {"CONFIG_LINE5", c.mode}}, false);
    bus->hw(off_hook(4, false, c.route));
    EXPECT_EQ(bus->line(4), c.state);
    EXPECT_EQ(bus->system(), system_text(c.installed));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FoundOffHook,
    ::testing::Values(seized_case{"hold", "0", 0, "on hold (priority)", 1},
                      seized_case{"handset1", "0", 1, "on handset on handset #1", 1},
                      seized_case{"handset2", "0", 2, "on handset on handset #2", 1},
                      seized_case{"handset4", "0", 4, "on handset on handset #8", 1},
                      seized_case{"attendant", "0", 5, "on auto attendant", 1},
                      seized_case{"hybrid1", "0", 6, "on air on hybrid #0", 1},
                      seized_case{"hybrid2", "0", 7, "on air on hybrid #1", 1},
                      seized_case{"unknown_route", "0", 8, kNotInstalled, 0},
                      seized_case{"shared_line_idle", "3", 7, kIdle, 1}),
    case_name());

TEST_F(LogicE2E, LoopThroughWithDip2) {
    bus->start();
    bus->dip(2, true);
    bus->hw(report{1, 0, false, true});
    EXPECT_EQ(bus->line(1), "disabled (loop thru)");
    EXPECT_TRUE(bus->command(1, HOLD).empty()) << "a loop-through line ignores commands";
    bus->hw(on_hook(1));
    EXPECT_EQ(bus->line(1), kIdle);
    // Loop current on a ringing line, or one the unit holds off hook, is no loop-through.
    bus->hw(ringing(1, 1, true));
    EXPECT_EQ(bus->line(1), "ringing ring #1 (priority)");
    bus->hw(on_hook(1));
    bus->command(1, HOLD);
    bus->hw(off_hook(1, true));
    EXPECT_EQ(bus->line(1), "on hold (priority)");
    bus->command(1, DROP);
    bus->hw(on_hook(1));
    EXPECT_EQ(bus->line(1), kIdle);
    // Switching DIP switch 2 off ends loop-through at the next report, even with current.
    bus->hw(report{1, 0, false, true});
    EXPECT_EQ(bus->line(1), "disabled (loop thru)");
    bus->dip(2, false);
    EXPECT_EQ(bus->line(1), "disabled (loop thru)");
    bus->hw(report{1, 0, false, true, true, false, 3});
    EXPECT_EQ(bus->line(1), kIdle);
    // Without DIP switch 2 loop current on an idle line changes nothing.
    bus->hw(report{1, 0, false, true});
    EXPECT_EQ(bus->line(1), kIdle);
}

// DIP switch 3 drops an off-hook line that loses loop current, but not while the hook
// transition of its seizure is still under way.
TEST_F(LogicE2E, FarEndDisconnectWithDip3) {
    bus->start();
    bus->dip(3, true);
    bus->command(1, HOLD);
    EXPECT_TRUE(bus->ignoring_loop_current(1));
    bus->hw(off_hook(1, false));
    EXPECT_EQ(bus->line(1), "on hold (priority)");
    bus->hw(off_hook(1, true));
    EXPECT_EQ(bus->line(1), "on hold (priority)");
    EXPECT_FALSE(bus->ignoring_loop_current(1));
    bus->hw(off_hook(1, false));
    EXPECT_EQ(bus->line(1), kIdle);
}

// Without a cluster link a shared line carries out its commands at once; busy-out and
// unbusy leave a mode 3 line alone.
TEST_F(LogicE2E, SharedLinesWithoutClusterLinkObeyAtOnce) {
    bus->start({{"CONFIG_CLUSTERING", "1"}, {"CONFIG_LINE2", "3"}, {"CONFIG_LINE3", "4"}}, false);
    bus->hw(on_hook(1));
    bus->hw(on_hook(2));
    struct { int command; std::string mode3, mode4; } table[] = {
        {HOLD, "on hold", "on hold"},
        {HOLD, "on screened hold", "on screened hold"},
        {BUSY_OUT, "on screened hold", kBusied},
        {UNBUSY, "on screened hold", kIdle},
        // Two lines installed: both use hybrid 1, and the second takes it from the first.
        {ON_AIR, kIdle, "on air on hybrid #1"},
        {DROP, kIdle, kIdle},
    };
    for (const auto& row : table) {
        bus->command(1, row.command);
        bus->command(2, row.command);
        EXPECT_EQ(bus->line(1), row.mode3) << "command " << row.command;
        EXPECT_EQ(bus->line(2), row.mode4) << "command " << row.command;
    }
}

// ---- Auto attendant ------------------------------------------------------------------

struct answer_case {
    const char* name;
    bool dip1;
    bool has_ogm;
    int channels;
    int answer_ring;  // 0: never answered
    std::string answered;
    strings requests;
};

void PrintTo(const answer_case& c, std::ostream* os) { *os << c.name; }

class AutoAnswer : public LogicE2E, public ::testing::WithParamInterface<answer_case> {};

TEST_P(AutoAnswer, AtTheRingThreshold) {
    const answer_case& c = GetParam();
    bus->start();
    if (c.dip1) bus->dip(1, true);
    bus->global(AUTO_ATTENDANT, true);
    bus->audio({}, c.channels, c.has_ogm);
    for (int ring = 1; ring <= 7; ++ring) {
        bus->hw(ringing(5, ring, true));
        if (c.answer_ring == 0 || ring < c.answer_ring) {
            EXPECT_EQ(bus->line(5), "ringing ring #" + std::to_string(ring) + " (priority)") << ring;
        } else {
            EXPECT_EQ(bus->line(5), c.answered) << ring;
            break;
        }
    }
    EXPECT_EQ(bus->audio_requests(), c.requests);
}

const strings kStart0{"start playing audio file  on channel 0"};

INSTANTIATE_TEST_SUITE_P(
    Table, AutoAnswer,
    ::testing::Values(answer_case{"ring6", false, true, 2, 6, "on auto attendant", kStart0},
                      answer_case{"ring2_with_dip1", true, true, 2, 2, "on auto attendant", kStart0},
                      answer_case{"no_message_holds", false, false, 2, 6, "on hold (priority)", {}},
                      answer_case{"no_channels_keeps_ringing", false, true, 0, 0, "", {}}),
    case_name());

// Shared by the scenarios below: auto attendant on, answer at ring 2, a message recorded.
void attendant_ready(rig& bus, int channels) {
    bus.start();
    bus.dip(1, true);
    bus.global(AUTO_ATTENDANT, true);
    bus.audio({}, channels, true);
}

TEST_F(LogicE2E, MessageEndReturnsTheLineToHold) {
    attendant_ready(*bus, 2);
    bus->hw(ringing(5, 2, true));
    EXPECT_EQ(bus->line(5), "on auto attendant");
    EXPECT_EQ(bus->audio_requests(), kStart0);
    EXPECT_TRUE(bus->audio({0}, 2, true).empty()) << "still playing";
    const std::string held = line_text(5, "on hold (priority)");
    EXPECT_EQ(bus->audio({}, 2, true), (strings{held, held}));
    EXPECT_TRUE(bus->audio_requests().empty()) << "a finished message needs no stop";
}

// A line answered before loop current keeps its channel while it waits, although the
// audio module reports that channel free, and plays on it once the current comes.
TEST_F(LogicE2E, AnswerBeforeLoopCurrentKeepsItsChannel) {
    attendant_ready(*bus, 2);
    bus->hw(ringing(5, 2, false));
    EXPECT_EQ(bus->line(5), "on hold (priority)");
    EXPECT_TRUE(bus->audio({}, 2, true).empty());
    bus->hw(ringing(6, 2, true));
    EXPECT_EQ(bus->line(6), "on auto attendant");
    EXPECT_EQ(bus->audio_requests(), (strings{"start playing audio file  on channel 1"}));
    bus->hw(off_hook(5, true, 5));
    EXPECT_EQ(bus->line(5), "on auto attendant");
    EXPECT_EQ(bus->audio_requests(), kStart0);
}

TEST_F(LogicE2E, ThirdLineWaitsForAFreeChannel) {
    attendant_ready(*bus, 2);
    for (int id = 0; id < 3; ++id) bus->hw(ringing(id, 2, true));
    EXPECT_EQ(bus->line(0), "on auto attendant");
    EXPECT_EQ(bus->line(1), "on auto attendant");
    EXPECT_EQ(bus->line(2), "ringing ring #2 (priority)");
    EXPECT_EQ(bus->audio_requests(),
              (strings{"start playing audio file  on channel 0", "start playing audio file  on channel 1"}));
    bus->audio({0, 1}, 2, true);
    bus->audio({1}, 2, true);
    // Line 0 is back on hold, and a held line comes before a ringing one.
    EXPECT_EQ(bus->line(0), "on hold (priority)");
    EXPECT_EQ(bus->line(2), "ringing ring #2");
    bus->hw(ringing(2, 3, true));
    EXPECT_EQ(bus->line(2), "on auto attendant");
    EXPECT_EQ(bus->audio_requests(), kStart0);
}

TEST_F(LogicE2E, SwitchingTheAttendantOffDropsItsLines) {
    attendant_ready(*bus, 2);
    bus->hw(ringing(1, 2, true));
    bus->hw(ringing(4, 2, true));
    bus->audio({0, 1}, 2, true);
    bus->audio_requests();
    EXPECT_EQ(bus->global(AUTO_ATTENDANT, false),
              (strings{line_text(1, kIdle), line_text(4, kIdle), system_text(12)}));
    EXPECT_EQ(bus->audio_requests(),
              (strings{"finish playing audio file  on channel 0", "finish playing audio file  on channel 1"}));
}

// With five lines installed, lines 0 and 1 use hybrid 0 and the others hybrid 1.
TEST_F(LogicE2E, HybridFollowsTheCountOfInstalledLines) {
    bus->start({{"CONFIG_CLUSTERING", "1"}}, false);
    for (int id = 0; id < 5; ++id) bus->hw(on_hook(id));
    EXPECT_EQ(bus->system(), system_text(5));
    bus->command(1, ON_AIR);
    bus->command(2, ON_AIR);
    EXPECT_EQ(bus->line(1), kAir0);
    EXPECT_EQ(bus->line(2), kAir1);
}

// ---- Global states and DIP switches --------------------------------------------------

// Auxiliary state 2 is flipped by every round trip, so every test relies on it.
TEST_F(LogicE2E, GlobalStates) {
    bus->start();
    EXPECT_EQ(bus->global(AUTO_ATTENDANT, true), (strings{system_text(12, true)}));
    EXPECT_EQ(bus->global(AUX_1, true), (strings{system_text(12, true)}));
    EXPECT_EQ(bus->global(5, true), (strings{system_text(12, true)})) << "unknown: published unchanged";
    EXPECT_NE(bus->system_full().find("Auxiliary #1 enabled"), std::string::npos);
    EXPECT_EQ(bus->global(AUTO_ATTENDANT, false), (strings{system_text(12)}));
    bus->global(AUX_1, false);
    EXPECT_EQ(bus->system_full().find("Auxiliary #1"), std::string::npos);
}

struct dip_case {
    const char* name;
    std::vector<std::pair<int, bool>> before;
    int index;
    bool on;
    bool resync;
};

void PrintTo(const dip_case& c, std::ostream* os) { *os << c.name; }

class DipSwitches : public LogicE2E, public ::testing::WithParamInterface<dip_case> {};

// A change makes tarvik publish a resync and republish everything; anything else is ignored.
TEST_P(DipSwitches, ChangeResyncs) {
    const dip_case& c = GetParam();
    bus->start();
    for (const auto& [index, on] : c.before) bus->dip(index, on);
    strings expected;
    if (c.resync) {
        expected = {"msg_switch_resync", system_text(12)};
        for (int id = 0; id < 12; ++id) expected.push_back(line_text(id, kIdle));
    }
    EXPECT_EQ(bus->dip(c.index, c.on), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DipSwitches,
    ::testing::Values(dip_case{"switch1_on", {}, 0, true, true},
                      dip_case{"switch7_without_effect", {}, 6, true, true},
                      dip_case{"switch8_on", {}, 7, true, true},
                      dip_case{"off_again", {{3, true}}, 3, false, true},
                      dip_case{"already_off", {}, 3, false, false},
                      dip_case{"repeated_on", {{2, true}}, 2, true, false},
                      dip_case{"index_8", {}, 8, true, false},
                      dip_case{"index_negative", {}, -1, true, false}),
    case_name());

// A ringing VIP line is no next-line candidate while DIP switch 0 is off; switching it on
// republishes it unmarked, and the next marking picks it.
TEST_F(LogicE2E, Dip0MakesVipLinesCandidatesAtTheNextMarking) {
    bus->start({{"CONFIG_LINE3", "2"}});
    bus->hw(ringing(2, 1));
    EXPECT_EQ(bus->line(2), "ringing ring #1");
    bus->dip(0, true);
    EXPECT_EQ(bus->line(2), "ringing ring #1");
    EXPECT_EQ(bus->command(0, DROP), (strings{line_text(2, "ringing ring #1 (priority)"), line_text(0, kIdle)}));
}

}  // namespace
