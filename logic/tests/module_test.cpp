// Start-up from the environment, the system-wide handlers, and the cluster seam.
#include "logic_fixture.h"
#include "messaging/names.h"

#include <sstream>

namespace {

// Each subscription key is the message name prefixed by its length in characters: 29 for
// msg_control_change_line_state. The order of the list is checked as well as its contents.
TEST(start_up, subscribes_resyncs_and_publishes_everything) {
    g_log.set_threshold(ERROR);
    // An empty environment means clustering off, 12 lines, every line mode 0, the same as the "no
    // settings" row below.
    set_logic_environment({});
    test_module m;
    m.start();

    const std::vector<std::string> keys = {
        "29msg_control_change_line_state", "29msg_control_change_line_flags", "31msg_control_change_global_state",
        "19msg_usb_line_status",           "17msg_usb_dipswitch",             "16msg_audio_status",
        "26msg_control_surface_status",    "17msg_switch_resync",
    };
    EXPECT_EQ(m.subscriptions, keys);
    EXPECT_EQ(m.period(), 500);
    // Both addresses pass room -1 through the same constructor, so this holds whether or not ROOM
    // is set.
    EXPECT_EQ(m.source, address(MODULE_LOGIC, 0, -1));

    // The resync, then the system status; the lines wait for their first reports.
    ASSERT_GE(m.order.size(), 2u);
    EXPECT_EQ(m.order[m.order.size() - 2], "msg_switch_resync");
    EXPECT_EQ(m.order.back(), "msg_logic_system_status");
    EXPECT_TRUE(m.line_statuses.empty());
    const auto& last = m.system_statuses.back();
    EXPECT_EQ(last.num_lines, 12);
    EXPECT_FALSE(last.aa_enabled);
    EXPECT_EQ(last.source, address(MODULE_LOGIC, 0, -1));

    // No gateway answered: once the wait is over every line starts idle, in order.
    m.steady_ms = module::kFirstReportWaitMs - 1;
    m.tick(0);
    EXPECT_TRUE(m.line_statuses.empty());
    m.steady_ms = module::kFirstReportWaitMs;
    m.tick(0);
    ASSERT_EQ(m.line_statuses.size(), 12u);
    // Lines are published in id order, so index id in line_statuses is line id.
    for (int id = 0; id < 12; ++id) {
        EXPECT_EQ(m.line_statuses[id].line_id, id);
        EXPECT_EQ(m.line_statuses[id].state, STATE_IDLE);
        EXPECT_EQ(m.line_statuses[id].location, -1);
        EXPECT_EQ(m.line_statuses[id].time, 1000);
        EXPECT_EQ(m.line_statuses[id].source, address(MODULE_LOGIC, 0, -1));
    }
}

struct env_case {
    const char* name;
    std::map<std::string, std::string> env;
    // With "CONFIG_CLUSTERING" "1" no line is installed and the installed count is 0. Values "0"
    // and "abc" leave clustering off.
    int line_state;  // every line once the wait for first reports is over
    int num_lines;
    // CONFIG_LINE3 sets line(2), because the variables count lines from 1. Modes 7, -1 and
    // non-numeric text all read as 0. The last row shows that CONFIG_LINE2 does not touch line(2).
    int line2_mode;
};

const env_case kEnvironments[] = {
    {"no settings", {}, STATE_IDLE, 12, 0},
    {"clustering 0", {{"CONFIG_CLUSTERING", "0"}}, STATE_IDLE, 12, 0},
    {"clustering text", {{"CONFIG_CLUSTERING", "abc"}}, STATE_IDLE, 12, 0},
    {"clustering on", {{"CONFIG_CLUSTERING", "1"}}, STATE_NOT_INSTALLED, 0, 0},
    {"line mode 4", {{"CONFIG_LINE3", "4"}}, STATE_IDLE, 12, 4},
    {"line mode 7 means 0", {{"CONFIG_LINE3", "7"}}, STATE_IDLE, 12, 0},
    {"line mode -1 means 0", {{"CONFIG_LINE3", "-1"}}, STATE_IDLE, 12, 0},
    {"line mode text means 0", {{"CONFIG_LINE3", "x"}}, STATE_IDLE, 12, 0},
    {"line mode 2", {{"CONFIG_LINE3", "2"}, {"CONFIG_LINE2", "1"}}, STATE_IDLE, 12, 2},
};

class environment : public ::testing::TestWithParam<env_case> {};

TEST_P(environment, start_up) {
    const env_case& c = GetParam();
    g_log.set_threshold(ERROR);
    set_logic_environment(c.env);
    test_module m;
    m.start();
    m.steady_ms = module::kFirstReportWaitMs;
    // The settling step is called directly at the end of the wait instead of through tick().
    m.settle_unreported_lines();
    for (auto& line : m.all_lines()) EXPECT_EQ(line->state, c.line_state);
    EXPECT_EQ(m.num_lines, c.num_lines);
    EXPECT_EQ(m.line(2).line_mode, c.line2_mode);
    // The installed count is published at once only when it is not the initial 12.
    const size_t expected_system = c.num_lines == 12 ? 1 : 2;
    EXPECT_EQ(m.system_statuses.size(), expected_system);
}

INSTANTIATE_TEST_SUITE_P(table, environment, ::testing::ValuesIn(kEnvironments), case_name());

// Each case gets a fresh module, so exactly one system status must come from the one global
// message. State 5 sets none of the three flags but is still published.
TEST(global_state, changes_and_always_publishes) {
    struct gcase {
        int state;
        bool enabled;
        bool aa, aux0, aux1;
    };
    const gcase cases[] = {
        {GLOBAL_AUTO_ATTENDANT, true, true, false, false},
        {GLOBAL_AUX_1, true, false, true, false},
        {GLOBAL_AUX_2, true, false, false, true},
        {5, true, false, false, false},
    };
    for (const gcase& c : cases) {
        auto m = started_module();
        auto g = global(c.state, c.enabled);
        m->handle(g);
        ASSERT_EQ(m->system_statuses.size(), 1u) << c.state;
        const auto& s = m->system_statuses[0];
        EXPECT_EQ(s.aa_enabled, c.aa);
        EXPECT_EQ(s.aux_0, c.aux0);
        EXPECT_EQ(s.aux_1, c.aux1);
        EXPECT_TRUE(m->line_statuses.empty());
    }
}

TEST(global_state, auto_attendant_off_drops_its_lines_then_publishes_the_status) {
    auto m = started_module();
    m->aa_enabled = true;
    m->line(1).set_state(STATE_AUTO_ATTENDANT);
    m->line(4).set_state(STATE_AUTO_ATTENDANT);
    m->line(6).set_state(STATE_HOLD);
    // Clearing the records here leaves in order only what the global message itself causes.
    m->clear();
    auto off = global(GLOBAL_AUTO_ATTENDANT, false);
    m->handle(off);
    EXPECT_EQ(m->line(1).state, STATE_IDLE);
    EXPECT_EQ(m->line(4).state, STATE_IDLE);
    EXPECT_EQ(m->line(6).state, STATE_HOLD);
    // The two auto-attendant lines go back to idle and are each published before the system
    // status. The line on hold is untouched.
    const std::vector<std::string> expected = {"msg_logic_line_status", "msg_logic_line_status",
                                               "msg_logic_system_status"};
    EXPECT_EQ(m->order, expected);
    EXPECT_FALSE(m->system_statuses[0].aa_enabled);
}

// All steps share one module, so each expectation depends on the switch state left by the steps
// before it.
TEST(dip_switches, a_change_resyncs_and_repeats_or_bad_indexes_do_not) {
    struct dcase {
        int index;
        bool enabled;
        int resyncs;
    };
    auto m = started_module();
    // Indexes 8 and -1 are ignored. Turning 6 off when it is already off is no change. 6 on
    // resyncs once, repeating it does not, and 0 on resyncs again.
    const dcase steps[] = {{8, true, 0}, {-1, true, 0}, {6, false, 0}, {6, true, 1}, {6, true, 0}, {0, true, 1}};
    for (const dcase& d : steps) {
        m->clear();
        auto msg = dip(d.index, d.enabled);
        m->handle(msg);
        EXPECT_EQ(m->count("msg_switch_resync"), d.resyncs) << d.index << " " << d.enabled;
        EXPECT_TRUE(m->line_statuses.empty());
    }
}

TEST(resync, republishes_with_utility_following_dip0) {
    // CONFIG_LINE9 set to 2 gives line(8) mode 2, which counts as utility only while dip switch 0
    // is off.
    auto m = started_module({{"CONFIG_LINE9", "2"}});
    msg_switch_resync resync;
    m->handle(resync);
    ASSERT_EQ(m->line_statuses.size(), 12u);
    // A resync publishes the system status first, then every one of the 12 lines.
    EXPECT_EQ(m->order.front(), "msg_logic_system_status");
    EXPECT_TRUE(m->line_statuses[8].utility);
    EXPECT_FALSE(m->line_statuses[7].utility);

    m->set_dip_switch(0, 1);
    m->clear();
    m->handle(resync);
    EXPECT_FALSE(m->line_statuses[8].utility);
}

// --- The cluster seam ---

struct fake_link : cluster_seam {
    // Returning -1 makes the module treat this link as having no socket.
    int socket() const override { return -1; }
    void receive() override { ++receives; }
    void tick() override { ++ticks; }
    void publish_peer_list() override { ++peer_lists; }
    void request_lock(int line, int kind) override { locks.push_back({line, kind}); }
    void publish_line_state(int line, bool keep, int state) override { reports.push_back({line, keep, state}); }

    struct report {
        int line;
        bool keep;
        int state;
        bool operator==(const report& o) const { return line == o.line && keep == o.keep && state == o.state; }
    };
    // Counters and logs record each call the module makes, so tests can check how many calls came
    // and with what arguments.
    int receives = 0;
    int ticks = 0;
    int peer_lists = 0;
    std::vector<std::pair<int, int>> locks;
    std::vector<report> reports;
};

class clustered_module : public test_module {
public:
    fake_link* link = nullptr;

protected:
    std::unique_ptr<cluster_seam> create_cluster_link(int cluster_id) override {
        // This confirms CONFIG_CLUSTER_ID reaches the factory as the number 7.
        EXPECT_EQ(cluster_id, 7);
        auto made = std::make_unique<fake_link>();
        link = made.get();
        return made;
    }
};

TEST(cluster_seam, shared_line_waits_for_the_lock_and_reports_its_states) {
    auto m = started_module<clustered_module>({{"CONFIG_CLUSTERING", "1"}, {"CONFIG_CLUSTER_ID", "7"},
                                               {"CONFIG_LINE4", "3"}});
    ASSERT_NE(m->link, nullptr);
    m->tick(0);
    EXPECT_EQ(m->link->ticks, 1);
    msg_switch_resync resync;
    // A resync republishes the peer list once, on top of the usual statuses.
    m->handle(resync);
    EXPECT_EQ(m->link->peer_lists, 1);

    auto installed = hw(3, 0, false, false);
    m->handle(installed);
    ASSERT_EQ(m->line(3).state, STATE_IDLE);
    m->clear();

    // The first command waits for the lock; a later one replaces it.
    auto hold = command(3, COMMAND_HOLD);
    m->handle(hold);
    auto air = command(3, COMMAND_ON_AIR);
    m->handle(air);
    EXPECT_EQ(m->line(3).state, STATE_IDLE);
    EXPECT_TRUE(m->line_statuses.empty());
    ASSERT_EQ(m->link->locks.size(), 1u);
    EXPECT_EQ(m->link->locks[0], std::make_pair(3, int(cluster_seam::LOCK_NORMAL)));

    // When the grant arrives, the kept on-air command runs, not the replaced hold. The line
    // reports its new state with keep set.
    m->notify_shared_line(3, SHARED_GRANTED, STATE_IDLE);
    EXPECT_EQ(m->line(3).state, STATE_ON_AIR);
    EXPECT_EQ(m->line(3).m_lock_state, 4);
    ASSERT_FALSE(m->link->reports.empty());
    EXPECT_EQ(m->link->reports.back(), (fake_link::report{3, true, STATE_ON_AIR}));

    // Held here: a drop runs at once and releases the lock.
    auto drop = command(3, COMMAND_DROP);
    m->handle(drop);
    EXPECT_EQ(m->line(3).state, STATE_IDLE);
    EXPECT_EQ(m->line(3).m_lock_state, 0);
    EXPECT_EQ(m->link->reports.back(), (fake_link::report{3, false, STATE_IDLE}));
}

// A handset command that names no handset does not take the place of the command that
// waits for the lock.
TEST(cluster_seam, a_handset_command_without_a_handset_is_not_kept_for_the_lock) {
    auto m = started_module<clustered_module>({{"CONFIG_CLUSTERING", "1"}, {"CONFIG_CLUSTER_ID", "7"},
                                               {"CONFIG_LINE4", "3"}});
    auto installed = hw(3, 2, true, false);
    m->handle(installed);
    auto hold = command(3, COMMAND_HOLD);
    m->handle(hold);
    auto handset = command(3, COMMAND_HANDSET, 0);
    m->handle(handset);
    // The hold stayed the kept command, so the grant puts the line on hold.
    m->notify_shared_line(3, SHARED_GRANTED, STATE_IDLE);
    EXPECT_EQ(m->line(3).state, STATE_HOLD);
}

TEST(cluster_seam, a_link_without_a_socket_is_never_watched_nor_read) {
    std::ostringstream log;
    // Start-up error output is captured in log. It is restored before any ASSERT can return early,
    // so g_log never keeps pointing at this local stream.
    g_log.set_error_stream(&log);
    auto m = started_module<clustered_module>({{"CONFIG_CLUSTERING", "1"}, {"CONFIG_CLUSTER_ID", "7"}});
    g_log.set_error_stream(&std::cerr);
    ASSERT_NE(m->link, nullptr);
    // Watching -1 would be refused with an ERROR line.
    EXPECT_EQ(log.str(), "");
    // A readiness event for -1 must not reach the link, so receives stays 0.
    m->on_fd_ready(-1);
    EXPECT_EQ(m->link->receives, 0);
}

}  // namespace
