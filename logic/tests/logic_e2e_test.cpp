// tarvik as its peers see it: a real hubrik and tarvik, with bus probes in the places of
// the hardware gateway (USB #0), the audio module (Audio #0) and a control client (XML
// Interface #0). The probes send hardware reports, DIP switches, audio statuses, line
// commands, flags and global states; the gateway probe reads the published line and
// system statuses, the audio probe the playback requests.
//
// Every action is followed by a round trip through tarvik from the same probe: the probe
// flips auxiliary global state 2, and the action is over once both the gateway and the
// audio probe have the system status with the new value. The switch keeps the order of
// each link's frames, so everything the action caused was sent to them before that
// status; an action that published nothing returns nothing. Auxiliary state 2 has no
// effect on the lines.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

const std::string kLineStatus = "21msg_logic_line_status";
const std::string kSystemStatus = "23msg_logic_system_status";
const std::string kResync = "17msg_switch_resync";
const std::string kAux2 = "Auxiliary #2 enabled";

// Line commands, flags, global states and selectors as they travel on the bus.
enum { DROP = 0, BUSY_OUT = 1, UNBUSY = 2, HOLD = 3, ON_AIR = 4, HANDSET = 5 };
enum { PRIORITY = 0, LOCKED = 1 };
enum { AUTO_ATTENDANT = 0, AUX_1 = 1, AUX_2 = 2 };
enum { NEXT_LINE = 253, UNLOCKED_LINES = 254, ALL_LINES = 255 };

const std::string kIdle = "on hook (idle)";
const std::string kBusied = "disabled (busied out)";
const std::string kNotInstalled = "not installed";
const std::string kAir0 = "on air on hybrid #0";
const std::string kAir1 = "on air on hybrid #1";
const std::string kAir0Locked = "on air on hybrid #0 (locked)";
const std::string kAir1Locked = "on air on hybrid #1 (locked)";

// A hardware report of one line (msg_usb_line_status).
struct report {
    int line = 0;
    int ring = 0;
    bool ringing = false;
    bool loop = false;
    bool installed = true;
    bool off_hook = false;
    int route = 0;
};

report on_hook(int line) { return report{line}; }
report ringing(int line, int ring, bool loop = false) { return report{line, ring, true, loop}; }
report off_hook(int line, bool loop, int route = 0) { return report{line, 0, false, loop, true, true, route}; }

// The line that says what a message is about: the first after its header lines, or the
// class name for a message that has none ("msg_switch_resync").
std::string summary(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("==== ", 0) == 0 || line.rfind("source: ", 0) == 0 || line.rfind("dest: ", 0) == 0) continue;
        return line;
    }
    const size_t open = text.find('('), close = text.find(')');
    return open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : text;
}

bool is_system_status(const std::string& text) { return text.find("(msg_logic_system_status)") != std::string::npos; }

// hubrik, the three probes, and tarvik once start() is called.
class rig {
public:
    rig() {
        m_hub = e2e::start_switch(m_tmp.file("hubrik.err"), {}, {{"PATH", m_tmp.path()}});
        m_gateway = std::make_unique<e2e::probe>("4,0,-1", strings{kLineStatus, kSystemStatus, kResync});
        m_audio = std::make_unique<e2e::probe>("5,0,-1", strings{kSystemStatus});
        m_control = std::make_unique<e2e::probe>("9,0,-1", strings{});
    }

    // Starts tarvik with the configuration and returns what it published until it had
    // handled its own resync.
    strings start(const std::map<std::string, std::string>& config = {}) {
        m_tarvik = e2e::start_module("tarvik", m_tmp.file("tarvik.err"), config);
        // The resync comes after its subscriptions, so the barrier that follows reaches it.
        auto upto_resync = m_gateway->take_until([](const std::string& m) {
            return m.find("(msg_switch_resync)") != std::string::npos && m.find("source: Logic #0") != std::string::npos;
        });
        if (!upto_resync) throw std::runtime_error("no resync from tarvik: " + m_tarvik->stderr_text());
        strings published = take(*upto_resync);
        for (const std::string& s : barrier(*m_control)) published.push_back(s);
        return published;
    }

    // The gateway: hardware reports and DIP switches.
    strings hw(const report& r) {
        std::ostringstream cmd;
        cmd << "info msg_usb_line_status i:" << r.line << " i:" << r.ring << " b:" << r.ringing << " b:" << r.loop
            << " b:" << r.installed << " b:" << r.off_hook << " i:" << r.route;
        return act(*m_gateway, cmd.str());
    }
    // A DIP change makes tarvik publish a resync and answer it itself; a second round
    // trip starts after that resync went out, so its answer has arrived before it.
    strings dip(int index, bool on) {
        strings published =
            act(*m_gateway, "info msg_usb_dipswitch i:" + std::to_string(index) + " b:" + (on ? "1" : "0"));
        for (const std::string& s : barrier(*m_gateway)) published.push_back(s);
        return published;
    }

    // The audio module's status.
    strings audio(const std::set<int>& busy, int channels, bool has_ogm) {
        std::string cmd = "info msg_audio_status n:" + std::to_string(busy.size());
        for (int c : busy) cmd += " i:" + std::to_string(c);
        cmd += " i:" + std::to_string(channels) + " b:0 b:" + (has_ogm ? "1" : "0");
        return act(*m_audio, cmd);
    }

    // A control client: commands, flags and global states (device 0 unless given).
    strings command(int line, int command, int device = 0) {
        return act(*m_control, "info msg_control_change_line_state i:" + std::to_string(device) + " i:3 i:" +
                                   std::to_string(line) + " i:" + std::to_string(command));
    }
    strings flag(int line, int flag, bool on) {
        return act(*m_control, "info msg_control_change_line_flags i:0 i:3 i:" + std::to_string(line) + " i:" +
                                   std::to_string(flag) + " b:" + (on ? "1" : "0"));
    }
    strings global(int state, bool on) { return act(*m_control, global_text(state, on)); }

    // The last published status of a line, after "line #N is ".
    std::string line(int id) const {
        auto it = m_lines.find(id);
        return it == m_lines.end() ? "(none)" : it->second;
    }
    bool ignoring_loop_current(int id) const {
        auto it = m_line_text.find(id);
        return it != m_line_text.end() && it->second.find("hook transition, ignoring loop current") != std::string::npos;
    }
    // The first line of the last system status, and all of it.
    const std::string& system() const { return m_system; }
    const std::string& system_full() const { return m_system_full; }

    // The playback requests Audio #0 received since the last call.
    strings audio_requests() {
        strings r;
        r.swap(m_requests);
        return r;
    }

    std::string log() const { return m_tarvik ? m_tarvik->stderr_text() : m_hub->stderr_text(); }

private:
    static std::string global_text(int state, bool on) {
        return "info msg_control_change_global_state i:0 i:3 i:" + std::to_string(state) + " b:" + (on ? "1" : "0");
    }

    strings act(e2e::probe& sender, const std::string& cmd) {
        sender.command(cmd);
        return barrier(sender);
    }

    // Flips auxiliary state 2 from the sender and waits until both readers have the
    // system status that carries the new value; returns the summaries taken before it.
    strings barrier(e2e::probe& sender) {
        m_aux2 = !m_aux2;
        sender.command(global_text(AUX_2, m_aux2));
        const bool want = m_aux2;
        auto is_barrier = [want](const std::string& m) {
            return is_system_status(m) && (m.find(kAux2) != std::string::npos) == want;
        };
        auto got = m_gateway->take_until(is_barrier);
        auto heard = m_audio->take_until(is_barrier);
        if (!got || !heard) throw std::runtime_error("tarvik did not answer the round trip: " + log());
        got->pop_back();
        heard->pop_back();
        for (const std::string& m : *heard)
            if (m.find("(msg_audio_control)") != std::string::npos) m_requests.push_back(summary(m));
        return take(*got);
    }

    // Notes each message's news and gives back their summaries.
    strings take(const strings& messages) {
        strings out;
        for (const std::string& m : messages) {
            const std::string s = summary(m);
            out.push_back(s);
            if (is_system_status(m)) {
                m_system = s;
                m_system_full = m;
            } else if (m.find("(msg_logic_line_status)") != std::string::npos) {
                int id = -1;
                std::istringstream(s.substr(6)) >> id;  // "line #N is ..."
                const size_t is = s.find(" is ");
                m_lines[id] = is == std::string::npos ? s : s.substr(is + 4);
                m_line_text[id] = m;
            }
        }
        return out;
    }

    e2e::temp_dir m_tmp;
    std::unique_ptr<e2e::process> m_hub;
    std::unique_ptr<e2e::probe> m_gateway, m_audio, m_control;
    std::unique_ptr<e2e::process> m_tarvik;
    bool m_aux2 = false;
    std::map<int, std::string> m_lines;
    std::map<int, std::string> m_line_text;
    std::string m_system, m_system_full;
    strings m_requests;
};

std::string line_text(int id, const std::string& state) { return "line #" + std::to_string(id) + " is " + state; }
std::string system_text(int lines, bool aa = false) {
    return "System has " + std::to_string(lines) + " lines, auto attendant is " + (aa ? "enabled" : "disabled");
}

class LogicE2E : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::enter_private_namespaces();
        bus = std::make_unique<rig>();
    }
    std::unique_ptr<rig> bus;
};

// ---- Start-up ----------------------------------------------------------------------

struct startup_case {
    const char* name;
    std::map<std::string, std::string> env;
    bool clustered;
};

class StartUp : public LogicE2E, public ::testing::WithParamInterface<startup_case> {};

TEST_P(StartUp, PublishesLinesResyncAndSystemStatus) {
    const bool clustered = GetParam().clustered;
    const strings published = bus->start(GetParam().env);
    const int installed = clustered ? 0 : 12;
    const std::string state = clustered ? kNotInstalled : kIdle;

    // Unclustered lines are freed one by one as they are made; clustered ones wait for
    // the hardware, and the count of installed lines drops to 0 at once.
    strings expected;
    if (clustered) {
        expected.push_back(system_text(0));
    } else {
        for (int id = 0; id < 12; ++id) expected.push_back(line_text(id, kIdle));
    }
    expected.push_back("msg_switch_resync");
    // Then the system status with every line, once at the end of start-up and once more
    // when its own resync comes back to it.
    strings round{system_text(installed)};
    for (int id = 0; id < 12; ++id) round.push_back(line_text(id, state));
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), round.begin(), round.end());
    EXPECT_EQ(published, expected) << bus->log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartUp,
    ::testing::Values(startup_case{"plain", {}, false},
                      startup_case{"clustering_0", {{"CONFIG_CLUSTERING", "0"}}, false},
                      startup_case{"clustering_text", {{"CONFIG_CLUSTERING", "abc"}}, false},
                      startup_case{"clustering_1", {{"CONFIG_CLUSTERING", "1"}}, true},
                      startup_case{"clustering_with_id", {{"CONFIG_CLUSTERING", "1"}, {"CONFIG_CLUSTER_ID", "3"}}, true}),
    [](const ::testing::TestParamInfo<startup_case>& info) { return std::string(info.param.name); });

// With clustering on, a line is counted once the hardware reports it, and no longer once
// it reports it gone.
TEST_F(LogicE2E, ClusteredLinesComeAndGoWithTheHardware) {
    bus->start({{"CONFIG_CLUSTERING", "1"}});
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
    [](const ::testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); });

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
    bus->start({{"CONFIG_CLUSTERING", "1"}, {"CONFIG_LINE5", c.mode}});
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
    [](const ::testing::TestParamInfo<seized_case>& info) { return std::string(info.param.name); });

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
    bus->start({{"CONFIG_CLUSTERING", "1"}, {"CONFIG_LINE2", "3"}, {"CONFIG_LINE3", "4"}});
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
    [](const ::testing::TestParamInfo<answer_case>& info) { return std::string(info.param.name); });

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

// ---- Commands, selectors and flags ---------------------------------------------------

// One step of a scripted scenario: an action, the statuses it must publish (when given)
// and the lines' states afterwards.
struct step {
    std::function<strings(rig&)> act;
    std::optional<strings> published;
    std::map<int, std::string> lines;
};

struct script {
    const char* name;
    std::vector<step> steps;
};

void PrintTo(const script& s, std::ostream* os) { *os << s.name; }

std::function<strings(rig&)> cmd(int line, int command, int device = 0) {
    return [=](rig& b) { return b.command(line, command, device); };
}
std::function<strings(rig&)> flag(int line, int which, bool on) {
    return [=](rig& b) { return b.flag(line, which, on); };
}
std::function<strings(rig&)> dip(int index, bool on) {
    return [=](rig& b) { return b.dip(index, on); };
}
std::function<strings(rig&)> hw(report r) {
    return [=](rig& b) { return b.hw(r); };
}

const std::optional<strings> kAny;
const std::optional<strings> kNothing = strings{};

std::map<int, std::string> all_lines(const std::string& state, std::map<int, std::string> except = {}) {
    for (int id = 0; id < 12; ++id) except.emplace(id, state);
    return except;
}

class Commands : public LogicE2E, public ::testing::WithParamInterface<script> {};

TEST_P(Commands, Script) {
    bus->start();
    int n = 0;
    for (const step& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        const strings published = s.act(*bus);
        if (s.published) {
            EXPECT_EQ(published, *s.published);
        }
        for (const auto& [id, state] : s.lines) EXPECT_EQ(bus->line(id), state) << "line " << id;
    }
}


INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        script{"hold_twice_is_screened",
               {{cmd(2, HOLD), kAny, {{2, "on hold (priority)"}}},
                {cmd(2, HOLD), kAny, {{2, "on screened hold (priority)"}}},
                {flag(2, LOCKED, true), strings{line_text(2, "on screened hold (locked) (priority)")}, {}},
                {cmd(2, HOLD), kAny, {{2, "on screened hold (priority)"}}},
                {cmd(2, DROP), kAny, {{2, kIdle}}}}},
        // Twelve lines installed: lines 0..5 use hybrid 0, lines 6..11 hybrid 1.
        script{"on_air_by_halves",
               {{cmd(5, ON_AIR), strings{line_text(5, kAir0)}, {}},
                {cmd(6, ON_AIR), strings{line_text(6, kAir1)}, {{5, kAir0}}},
                {cmd(0, ON_AIR), strings{line_text(5, kIdle), line_text(0, kAir0)}, {{6, kAir1}}},
                {cmd(0, ON_AIR), strings{line_text(0, kAir0)}, {}}}},
        // A hybrid carries one locked line and the line put on air; full of locked lines
        // it refuses, and the refused line is published unchanged.
        script{"on_air_refused_by_locked_lines",
               {{cmd(0, ON_AIR), kAny, {}},
                {flag(0, LOCKED, true), kAny, {{0, kAir0Locked}}},
                {cmd(1, ON_AIR), strings{line_text(1, kAir0)}, {{0, kAir0Locked}}},
                {flag(1, LOCKED, true), kAny, {}},
                {cmd(2, ON_AIR), strings{line_text(2, kIdle)}, {{0, kAir0Locked}, {1, kAir0Locked}, {2, kIdle}}}}},
        // DIP switch 5: hybrid 0 when free, else hybrid 1 while it has room, else hybrid 0.
        script{"on_air_alternate_with_dip5",
               {{dip(5, true), kAny, {}},
                {cmd(7, ON_AIR), kAny, {{7, kAir0}}},
                {flag(7, LOCKED, true), kAny, {}},
                {cmd(8, ON_AIR), kAny, {{8, kAir1}}},
                {cmd(9, ON_AIR), strings{line_text(8, kIdle), line_text(9, kAir1)}, {{7, kAir0Locked}}},
                {flag(9, LOCKED, true), kAny, {}},
                {cmd(10, ON_AIR), kAny, {{10, kAir1}, {9, kAir1Locked}}},
                {flag(10, LOCKED, true), kAny, {}},
                {cmd(11, ON_AIR), kAny, {{11, kAir0}}},
                {cmd(3, ON_AIR), strings{line_text(11, kIdle), line_text(3, kAir0)}, {}},
                {flag(3, LOCKED, true), kAny, {}},
                {cmd(4, ON_AIR), strings{line_text(4, kIdle)}, {{4, kIdle}, {3, kAir0Locked}, {7, kAir0Locked}}}}},
        // A line that loses the next-line mark as it goes on air or to a handset is
        // published twice, and both times where it now is.
        script{"marked_line_published_with_its_new_place",
               {{cmd(7, HOLD), kAny, {{7, "on hold (priority)"}}},
                {cmd(7, ON_AIR), strings{line_text(7, kAir1), line_text(7, kAir1)}, {}},
                {cmd(8, HOLD), kAny, {{8, "on hold (priority)"}}},
                {cmd(8, HANDSET, 4), strings{line_text(8, "on handset on handset #4"), line_text(8, "on handset on handset #4")}, {}}}},
        // A device holds one handset line; only that device commands it.
        script{"handset_moves_with_the_device",
               {{cmd(7, HANDSET, 2), strings{line_text(7, "on handset on handset #2")}, {}},
                {cmd(3, HANDSET, 2), strings{line_text(7, kIdle), line_text(3, "on handset on handset #2")}, {}},
                {cmd(3, HOLD, 1), kNothing, {{3, "on handset on handset #2"}}},
                {cmd(3, HANDSET, 2), strings{line_text(3, "on handset on handset #2")}, {}},
                {cmd(3, HOLD, 2), kAny, {{3, "on hold (priority)"}}}}},
        script{"busy_out_all_lines_and_unbusy",
               {{cmd(4, ON_AIR), kAny, {}},
                {flag(4, LOCKED, true), kAny, {}},
                {cmd(UNLOCKED_LINES, BUSY_OUT), kAny, all_lines(kBusied, {{4, kAir0Locked}})},
                {cmd(ALL_LINES, BUSY_OUT), kAny, {{4, kBusied}}},
                // While busied out a drop leaves the line busied out.
                {cmd(4, HOLD), kAny, {{4, "on hold (priority)"}}},
                {cmd(4, DROP), strings{line_text(4, kBusied), line_text(4, kBusied)}, {}},
                {cmd(UNLOCKED_LINES, UNBUSY), kAny, all_lines(kIdle)},
                {cmd(4, HOLD), kAny, {}},
                {cmd(4, DROP), kAny, {{4, kIdle}}}}},
        // Busy-out of one line leaves the system as it was: no system status, and a drop
        // afterwards leaves lines idle.
        script{"busy_out_one_line",
               {{cmd(3, BUSY_OUT), strings{line_text(3, kBusied)}, {}},
                {cmd(5, HOLD), kAny, {}},
                {cmd(5, DROP), kAny, {{5, kIdle}}},
                {cmd(3, UNBUSY), strings{line_text(3, kIdle)}, {}},
                {cmd(3, UNBUSY), strings{line_text(3, kIdle)}, {}}}},
        // The all-line selectors publish the system status after the lines.
        script{"selectors_publish_system_status_last",
               {{cmd(ALL_LINES, HOLD), kAny, all_lines("on hold", {{0, "on hold (priority)"}})},
                {cmd(ALL_LINES, UNBUSY),
                 [] {
                     strings s;
                     for (int id = 0; id < 12; ++id) s.push_back(line_text(id, id == 0 ? "on hold (priority)" : "on hold"));
                     s.push_back(system_text(12));
                     return s;
                 }(),
                 {}}}},
        // Selector 253 needs DIP switch 5 and a next line.
        script{"next_line_selector",
               {{cmd(2, HOLD), kAny, {}},
                {cmd(NEXT_LINE, ON_AIR), kNothing, {{2, "on hold (priority)"}}},
                {dip(5, true), kAny, {}},
                {cmd(2, DROP), kAny, {}},
                {cmd(NEXT_LINE, ON_AIR), kNothing, {}},
                {cmd(9, HOLD), kAny, {}},
                {cmd(NEXT_LINE, ON_AIR), kAny, {{9, kAir0}}}}},
        // The next line: screened hold before hold before ringing; the override first.
        script{"next_line_mark",
               {{hw(ringing(2, 1)), kAny, {{2, "ringing ring #1 (priority)"}}},
                {cmd(5, HOLD),
                 strings{line_text(2, "ringing ring #1"), line_text(5, "on hold (priority)"),
                         line_text(5, "on hold (priority)")},
                 {}},
                {cmd(7, HOLD), kAny, {{5, "on hold (priority)"}, {7, "on hold"}}},
                {cmd(7, HOLD),
                 strings{line_text(5, "on hold"), line_text(7, "on screened hold (priority)"),
                         line_text(7, "on screened hold (priority)")},
                 {}},
                {cmd(7, ON_AIR), kAny, {{5, "on hold (priority)"}, {7, kAir1}}},
                {flag(10, PRIORITY, true), strings{line_text(5, "on hold"), line_text(10, "on hook (idle) (priority) (priority override)")}, {}},
                {flag(11, PRIORITY, true),
                 strings{line_text(10, "on hook (idle) (priority)"), line_text(10, kIdle),
                         line_text(11, "on hook (idle) (priority) (priority override)")},
                 {}},
                // Any state change clears the override.
                {cmd(11, HOLD), kAny, {{11, "on hold"}, {5, "on hold (priority)"}}}}},
        script{"flags_out_of_range_are_ignored",
               {{flag(ALL_LINES, LOCKED, true), kNothing, {}},
                {flag(12, LOCKED, true), kNothing, {}},
                {flag(2, 7, true), kNothing, {}},
                {flag(2, LOCKED, true), strings{line_text(2, "on hook (idle) (locked)")}, {}},
                {flag(2, LOCKED, false), strings{line_text(2, kIdle)}, {}}}},
        script{"unknown_selector_and_command_change_nothing",
               {{cmd(252, HOLD), kNothing, {}}, {cmd(2, 6), strings{line_text(2, kIdle)}, {}}}}),
    [](const ::testing::TestParamInfo<script>& info) { return std::string(info.param.name); });

// With five lines installed, lines 0 and 1 use hybrid 0 and the others hybrid 1.
TEST_F(LogicE2E, HybridFollowsTheCountOfInstalledLines) {
    bus->start({{"CONFIG_CLUSTERING", "1"}});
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
    [](const ::testing::TestParamInfo<dip_case>& info) { return std::string(info.param.name); });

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
