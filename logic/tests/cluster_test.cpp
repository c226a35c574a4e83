// Clustered units on an in-memory network: peers, timers, and the shared-line lock as
// the lines see it. Every unit is a whole line-logic module with a real cluster link;
// the test decides when datagrams arrive and which are lost, and moves the clock.
#include "logic/tests/memory_network.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kShared = 3;     // mode 3 on every unit
constexpr int kBusyAll = 5;    // mode 4 on every unit
constexpr int kLocalOnly = 7;  // mode 3 on the first unit only

const uint32_t A = ip("10.77.1.2");
const uint32_t B = ip("10.77.2.1");  // lower than A: the last octet counts most
const uint32_t C = ip("10.77.3.3");

std::unique_ptr<cluster_unit> make_unit(memory_network& net, uint32_t addr, bool first = false,
                                        uint32_t broadcast = kBroadcast) {
    g_log.set_threshold(ERROR);
    std::map<std::string, std::string> env{{"CONFIG_CLUSTERING", "1"}, {"CONFIG_CLUSTER_ID", "100"},
                                           {"CONFIG_LINE4", "3"}, {"CONFIG_LINE6", "4"}};
    if (first) env["CONFIG_LINE8"] = "3";
    set_logic_environment(env);
    auto u = std::make_unique<cluster_unit>(net, addr, broadcast);
    u->start();
    for (int line = 0; line < module::kLines; ++line) {
        auto installed = hw(line, 0, false, false);
        u->handle(installed);
    }
    u->clear();
    return u;
}

void send_command(cluster_unit& u, int line, int cmd) {
    auto c = command(line, cmd);
    u.handle(c);
}

class cluster_net_test : public ::testing::Test {
protected:
    // Units that have heard each other's full state.
    void make(std::initializer_list<uint32_t> addrs) {
        bool first = true;
        for (uint32_t a : addrs) {
            units.push_back(make_unit(net, a, first));
            first = false;
        }
        net.run_for(1100);
        for (auto& u : units) ASSERT_EQ(u->link->peers().size(), units.size() - 1);
    }
    cluster_unit& unit(size_t i) { return *units.at(i); }

    memory_network net;
    std::vector<std::unique_ptr<cluster_unit>> units;
};

// What the receive filter lets through to the peer table.
struct receive_case {
    const char* name;
    cluster_packet packet;
    int cluster_id;
    size_t length;
    uint32_t from;
    bool heard;
};

const receive_case kReceive[] = {
    {"a peer's query", cluster_packet::query(), 100, 101, B, true},
    {"an acknowledgement of nothing pending", cluster_packet::state_ack(cluster_packet::state_report(1, 3, 4)), 100, 101, B, true},
    {"short", cluster_packet::query(), 100, 100, B, false},
    {"another cluster", cluster_packet::query(), 101, 101, B, false},
    {"line 12", cluster_packet::lock_request(12, 0), 100, 101, B, false},
    {"line 255", cluster_packet::state_report(255, 3, 4), 100, 101, B, false},
    {"our own broadcast", cluster_packet::query(), 100, 101, A, false},
};

class receive_filter : public ::testing::TestWithParam<receive_case> {};

TEST_P(receive_filter, peer_heard_or_not) {
    const receive_case& c = GetParam();
    memory_network net;
    auto a = make_unit(net, A);
    cluster_packet p = c.packet;
    p.set_cluster_id(c.cluster_id);
    std::vector<unsigned char> bytes(p.bytes().begin(), p.bytes().end());
    bytes.resize(c.length);
    a->link->handle_datagram(bytes.data(), bytes.size(), c.from);
    EXPECT_EQ(a->link->peers().size(), c.heard ? 1u : 0u);
    EXPECT_EQ(a->peer_lists.size(), c.heard ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(table, receive_filter, ::testing::ValuesIn(kReceive), case_name());

// What is logged at `level` or above while `act` runs, with the log's once-a-second limit on
// the network's clock.
std::string logged(memory_network& net, int level, const std::function<void()>& act) {
    std::ostringstream log;
    g_log.set_threshold(level);
    g_log.set_error_stream(&log);
    g_log.set_limit_clock([&net] { return static_cast<int64_t>(net.now); });
    act();
    g_log.reset_limit_clock();
    g_log.set_error_stream(&std::cerr);
    g_log.set_threshold(ERROR);
    return log.str();
}

std::string warnings(memory_network& net, const std::function<void()>& act) { return logged(net, WARN, act); }

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
}

TEST(receive_filter_log, bad_datagrams_are_logged_at_most_once_a_second) {
    memory_network net;
    auto a = make_unit(net, A);
    const unsigned char junk[7] = {100, 2, 0, 0, 0, 1, 0};
    const std::string text = warnings(net, [&] {
        for (int i = 0; i < 5; ++i) a->link->handle_datagram(junk, sizeof junk, B);
        net.now += 1001;
        a->link->handle_datagram(junk, sizeof junk, B);
    });
    EXPECT_EQ(occurrences(text, "Ignoring cluster packet from 10.77.2.1: wrong length (7 bytes)"), 2u) << text;
}

TEST(receive_filter_log, each_kind_has_its_own_limit_and_counts_what_it_held_back) {
    memory_network net;
    auto a = make_unit(net, A);
    const unsigned char junk[7] = {100, 2, 0, 0, 0, 1, 0};
    cluster_packet bad_line = cluster_packet::lock_request(12, 0);
    bad_line.set_cluster_id(100);
    const std::string text = warnings(net, [&] {
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 5; ++i) {
                a->link->handle_datagram(junk, sizeof junk, B);
                a->link->handle_datagram(bad_line.bytes().data(), bad_line.bytes().size(), C);
            }
            net.now += 1001;
        }
    });
    EXPECT_EQ(occurrences(text, "from 10.77.2.1: wrong length (7 bytes)"), 2u) << text;
    EXPECT_EQ(occurrences(text, "from 10.77.3.3: no such line (101 bytes)"), 2u) << text;
    EXPECT_EQ(occurrences(text, "(101 bytes) (4 similar lines held back)"), 1u) << text;
    EXPECT_EQ(occurrences(text, "(7 bytes) (4 similar lines held back)"), 1u) << text;
}

// Says nothing and shares nothing: for a link that is only read.
struct quiet_host : cluster_host {
    void notify_shared_line(int, int, int) override {}
    bool is_shared_line(int) const override { return false; }
    void give_up_shared_line(int) override {}
    void publish_peers(const std::vector<int>&) override {}
};

TEST(receive_filter_log, a_long_datagram_is_logged_with_the_size_it_had) {
    // A network namespace of this thread's own, with an eth0, so that port 9999 is free.
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace";
    struct back_home {
        int fd;
        ~back_home() {
            (void)::setns(fd, CLONE_NEWNET);
            ::close(fd);
        }
    } back{home};
    ASSERT_EQ(std::system("ip link set lo up && ip link add eth0 type veth peer name eth1 && "
                          "ip addr add 10.77.1.2/16 brd + dev eth0 && ip link set eth0 up"),
              0);
    quiet_host host;
    cluster link(host, 100, std::make_unique<cluster_socket>());
    ASSERT_GE(link.socket(), 0);

    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip("127.0.0.1");
    to.sin_port = htons(cluster_socket::kPort);
    const std::vector<unsigned char> big(65000, 100);
    ASSERT_EQ(::sendto(sender, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 65000);
    ::close(sender);
    pollfd ready{link.socket(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 60000), 1);

    std::ostringstream log;
    g_log.set_threshold(WARN);
    g_log.set_error_stream(&log);
    g_log.reset_limit_clock();
    link.receive();
    g_log.set_error_stream(&std::cerr);
    g_log.set_threshold(ERROR);
    EXPECT_NE(log.str().find("from 127.0.0.1: wrong length (65000 bytes)"), std::string::npos) << log.str();
}

TEST(cluster_clock, timers_run_on_the_monotonic_clock) {
    // A step of the wall clock must not stall or rush the timers.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double monotonic = ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    EXPECT_NEAR(cluster::monotonic_ms(), monotonic, 60000);
}

TEST_F(cluster_net_test, peers_find_each_other_and_publish_the_list) {
    units.push_back(make_unit(net, A));
    units.push_back(make_unit(net, B));
    net.run_for(1100);
    // Ordered by the protocol's address order: B before A.
    ASSERT_EQ(unit(0).peer_lists.size(), 1u);
    EXPECT_EQ(unit(0).peer_lists[0], std::vector<int>{static_cast<int>(B)});
    EXPECT_EQ(unit(1).link->peers(), std::vector<uint32_t>{A});
    // Own broadcasts come back and are ignored.
    for (auto& u : units) EXPECT_EQ(u->link->peers().size(), 1u);
    msg_switch_resync resync;
    unit(0).handle(resync);
    EXPECT_EQ(unit(0).peer_lists.size(), 2u);
}

TEST_F(cluster_net_test, a_line_answered_on_one_unit_shows_as_remote_on_the_others) {
    make({A, B, C});
    const size_t first = net.sent.size();
    send_command(unit(0), kShared, COMMAND_HOLD);
    EXPECT_EQ(unit(0).line(kShared).m_lock_state, line_state::LOCK_REQUESTED);
    net.deliver_all();
    EXPECT_EQ(unit(0).line(kShared).state, STATE_HOLD);
    EXPECT_EQ(unit(0).line(kShared).m_lock_state, line_state::LOCK_HELD);
    EXPECT_EQ(unit(1).line(kShared).state, STATE_REMOTE_HOLD);
    EXPECT_EQ(unit(2).line(kShared).state, STATE_REMOTE_HOLD);
    // One broadcast request, two replies, one broadcast report, two acknowledgements.
    EXPECT_EQ(net.count(first, cluster_packet::LOCK_REQUEST), 1);
    EXPECT_EQ(net.count(first, cluster_packet::LOCK_REPLY), 2);
    EXPECT_EQ(net.count(first, cluster_packet::STATE_REPORT), 1);
    EXPECT_EQ(net.count(first, cluster_packet::STATE_ACK), 2);
    EXPECT_TRUE(unit(0).link->line(kShared).report.waiting.empty());

    // The holder's later change and its release reach the others.
    send_command(unit(0), kShared, COMMAND_ON_AIR);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).state, STATE_REMOTE_ON_AIR);
    send_command(unit(0), kShared, COMMAND_DROP);
    net.deliver_all();
    for (auto& u : units) EXPECT_EQ(u->line(kShared).state, STATE_IDLE);
    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::FREE);

    // Another unit asks while A has the call on air: refused, it keeps showing it remote.
    send_command(unit(0), kShared, COMMAND_ON_AIR);
    net.deliver_all();
    send_command(unit(1), kShared, COMMAND_HOLD);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).state, STATE_REMOTE_ON_AIR);
    EXPECT_EQ(unit(1).link->line(kShared).owner, A);
}

TEST_F(cluster_net_test, a_tie_goes_to_the_lower_address_on_every_unit) {
    make({A, B});
    send_command(unit(0), kShared, COMMAND_ON_AIR);
    send_command(unit(1), kShared, COMMAND_HOLD);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).state, STATE_HOLD);
    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::HELD_HERE);
    EXPECT_EQ(unit(0).line(kShared).state, STATE_REMOTE_HOLD);
    EXPECT_EQ(unit(0).link->line(kShared).lock, cluster::PEER_HOLDS);
    EXPECT_EQ(unit(0).link->line(kShared).owner, B);
}

TEST_F(cluster_net_test, a_hold_transfer_takes_the_call_when_loop_current_arrives) {
    make({A, B});
    send_command(unit(0), kShared, COMMAND_HOLD);
    net.deliver_all();
    // B picks the call up on a handset: refused, but the call is on hold, so it runs here.
    send_command(unit(1), kShared, COMMAND_HANDSET);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).state, STATE_HANDSET);
    EXPECT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_PEER_HOLD);
    auto picked_up = hw(kShared, 0, false, true, true, 1);
    unit(1).handle(picked_up);
    EXPECT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_TRANSFER);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_HELD);
    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::HELD_HERE);
    EXPECT_EQ(unit(0).line(kShared).state, STATE_REMOTE_HANDSET);
    EXPECT_EQ(unit(0).link->line(kShared).owner, B);
}

TEST_F(cluster_net_test, a_hold_drop_leaves_the_line_free_everywhere) {
    make({A, B});
    send_command(unit(0), kShared, COMMAND_HOLD);
    net.deliver_all();
    send_command(unit(1), kShared, COMMAND_DROP);
    net.deliver_all();
    for (auto& u : units) {
        EXPECT_EQ(u->line(kShared).state, STATE_IDLE);
        EXPECT_EQ(u->line(kShared).m_lock_state, line_state::LOCK_NONE);
        EXPECT_EQ(u->link->line(kShared).lock, cluster::FREE);
    }
    // The line is free: the next command asks again and is granted.
    send_command(unit(1), kShared, COMMAND_ON_AIR);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).state, STATE_ON_AIR);
    EXPECT_EQ(unit(0).line(kShared).state, STATE_REMOTE_ON_AIR);
}

TEST_F(cluster_net_test, a_silent_peer_is_queried_dropped_and_its_request_granted) {
    make({A, B, C});
    unit(2).silent = true;
    const double silent_from = net.last_sent_by(C);
    const size_t first = net.sent.size();
    send_command(unit(0), kShared, COMMAND_ON_AIR);
    net.run_for(1000, 50);
    // B answered; only C is asked again, by unicast.
    EXPECT_EQ(unit(0).line(kShared).m_lock_state, line_state::LOCK_REQUESTED);
    EXPECT_GE(net.count(first, cluster_packet::LOCK_REQUEST, A, C), 1);
    EXPECT_EQ(net.count(first, cluster_packet::LOCK_REQUEST, A, B), 0);

    double dropped_at = 0;
    while (dropped_at == 0 && net.now < silent_from + 20000) {
        net.run_for(50, 50);
        if (unit(0).link->peers().size() == 1) dropped_at = net.now;
    }
    EXPECT_EQ(net.count(first, cluster_packet::QUERY, A, C), 3);
    EXPECT_GT(dropped_at - silent_from, 8000);
    EXPECT_LT(dropped_at - silent_from, 9000);
    EXPECT_EQ(unit(0).peer_lists.back(), std::vector<int>{static_cast<int>(B)});
    EXPECT_EQ(unit(0).line(kShared).state, STATE_ON_AIR);
    EXPECT_EQ(unit(1).line(kShared).state, STATE_REMOTE_ON_AIR);
}

TEST_F(cluster_net_test, a_peer_heard_between_silences_is_never_dropped) {
    make({A, B});
    // B falls silent for 2.5 s at a time (one query each), then speaks again: over its
    // life it gets many more than three queries, but never three in a row.
    for (int round = 0; round < 6; ++round) {
        unit(1).silent = true;
        net.run_for(2500);
        unit(1).silent = false;
        net.run_for(1200);
        ASSERT_EQ(unit(0).link->peers().size(), 1u) << "round " << round;
    }
}

TEST_F(cluster_net_test, a_lost_report_is_resent_until_acknowledged_and_a_stale_ack_is_not_enough) {
    make({A, B});
    send_command(unit(0), kShared, COMMAND_HOLD);
    net.deliver_all();
    // The report of the next change is lost once; B's acknowledgement of the older report
    // (replayed) does not count for it.
    const cluster_packet old_report = cluster_packet::state_report(kShared, 3, STATE_HOLD);
    bool lost = false;
    net.lose = [&](const datagram& d) {
        if (lost || cluster_packet::from_bytes(d.bytes.data()).opcode() != cluster_packet::STATE_REPORT) return false;
        return lost = true;
    };
    send_command(unit(0), kShared, COMMAND_ON_AIR);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).state, STATE_REMOTE_HOLD);
    cluster_packet stale = cluster_packet::state_ack(old_report);
    stale.set_cluster_id(100);
    unit(0).link->handle_datagram(stale.bytes().data(), stale.bytes().size(), B);
    EXPECT_EQ(unit(0).link->line(kShared).report.waiting.size(), 1u);
    net.run_for(600);
    EXPECT_EQ(unit(1).line(kShared).state, STATE_REMOTE_ON_AIR);
    EXPECT_TRUE(unit(0).link->line(kShared).report.waiting.empty());
}

TEST_F(cluster_net_test, an_ack_of_the_pending_report_ends_it_after_the_line_moved_on) {
    make({A, B});
    // A's report that it holds the call is lost, so it stays pending for B.
    net.lose = [](const datagram& d) {
        return cluster_packet::from_bytes(d.bytes.data()).opcode() == cluster_packet::STATE_REPORT;
    };
    send_command(unit(0), kShared, COMMAND_HOLD);
    net.deliver_all();
    ASSERT_EQ(unit(0).link->line(kShared).report.waiting.size(), 1u);
    // Before the resend, another unit claims the line: A's record no longer matches the
    // report it still resends, but B's acknowledgement of that report must end it.
    net.lose = [](const datagram&) { return false; };
    cluster_packet claim = cluster_packet::state_report(kShared, cluster::HELD_HERE, STATE_ON_AIR);
    claim.set_cluster_id(100);
    unit(0).link->handle_datagram(claim.bytes().data(), claim.bytes().size(), ip("10.77.3.1"));  // below A
    ASSERT_EQ(unit(0).link->line(kShared).lock, cluster::PEER_HOLDS);
    const size_t first = net.sent.size();
    net.run_for(600);
    EXPECT_EQ(net.count(first, cluster_packet::STATE_ACK, B, A), 1);
    EXPECT_TRUE(unit(0).link->line(kShared).report.waiting.empty());
    net.run_for(1000);
    EXPECT_EQ(net.count(first, cluster_packet::STATE_REPORT, A), 1);
}

TEST_F(cluster_net_test, lines_not_shared_here_ignore_the_peers_but_reports_are_acknowledged) {
    make({A, B});
    // Line 7 is shared on A only: A's claim leaves B's line 7 alone.
    send_command(unit(0), kLocalOnly, COMMAND_ON_AIR);
    const size_t first = net.sent.size();
    net.deliver_all();
    EXPECT_EQ(unit(0).line(kLocalOnly).state, STATE_ON_AIR);
    EXPECT_EQ(unit(1).line(kLocalOnly).state, STATE_IDLE);
    EXPECT_EQ(unit(1).link->line(kLocalOnly).lock, cluster::FREE);
    EXPECT_EQ(net.count(first, cluster_packet::STATE_ACK, B, A), 1);
    net.run_for(1100);
    EXPECT_EQ(unit(1).line(kLocalOnly).state, STATE_IDLE);
}

TEST_F(cluster_net_test, a_granted_command_that_changes_nothing_gives_the_lock_back) {
    make({A, B});
    const size_t first = net.sent.size();
    send_command(unit(0), kShared, COMMAND_UNBUSY);  // idle line: nothing to do
    net.deliver_all();
    EXPECT_EQ(unit(0).line(kShared).m_lock_state, line_state::LOCK_NONE);
    EXPECT_EQ(unit(0).link->line(kShared).lock, cluster::FREE);
    EXPECT_EQ(net.count(first, cluster_packet::STATE_REPORT, A), 1);
    // Nobody is left believing that A holds it.
    send_command(unit(1), kShared, COMMAND_ON_AIR);
    net.deliver_all();
    EXPECT_EQ(unit(1).line(kShared).state, STATE_ON_AIR);
}

TEST_F(cluster_net_test, a_grant_after_the_line_went_idle_gives_the_lock_back) {
    make({A, B});
    auto ring = hw(kShared, 1, true, false);
    unit(0).handle(ring);
    send_command(unit(0), kShared, COMMAND_HOLD);
    auto stopped = hw(kShared, 0, false, false);
    unit(0).handle(stopped);  // ringing stops while the request is out
    net.deliver_all();
    EXPECT_EQ(unit(0).line(kShared).state, STATE_IDLE);
    EXPECT_EQ(unit(0).link->line(kShared).lock, cluster::FREE);
    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::FREE);
}

TEST_F(cluster_net_test, a_mode_4_drop_while_busied_out_stays_busied_out) {
    make({A, B});
    send_command(unit(0), kBusyAll, COMMAND_ON_AIR);
    net.deliver_all();
    unit(0).busied_out = true;
    const size_t first = net.sent.size();
    send_command(unit(0), kBusyAll, COMMAND_DROP);
    net.deliver_all();
    EXPECT_EQ(unit(0).line(kBusyAll).state, STATE_BUSIED_OUT);
    EXPECT_EQ(unit(0).link->line(kBusyAll).lock, cluster::FREE);
    ASSERT_EQ(net.count(first, cluster_packet::STATE_REPORT, A), 1);
    for (size_t i = first; i < net.sent.size(); ++i) {
        const cluster_packet p = cluster_packet::from_bytes(net.sent[i].bytes.data());
        if (p.opcode() != cluster_packet::STATE_REPORT) continue;
        EXPECT_EQ(p.lock(), 0);
        EXPECT_EQ(p.state(), STATE_BUSIED_OUT);
    }
    EXPECT_EQ(unit(1).line(kBusyAll).state, STATE_IDLE);
}

TEST_F(cluster_net_test, a_take_over_without_peers_is_granted_at_once) {
    make({A, B});
    send_command(unit(0), kShared, COMMAND_HOLD);
    net.deliver_all();
    send_command(unit(1), kShared, COMMAND_HANDSET);
    net.deliver_all();
    ASSERT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_PEER_HOLD);
    // A goes silent and is dropped; B then picks the call up with nobody to ask.
    unit(0).silent = true;
    net.run_for(9000);
    ASSERT_TRUE(unit(1).link->peers().empty());
    auto picked_up = hw(kShared, 0, false, true, true, 1);
    unit(1).handle(picked_up);
    EXPECT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_HELD);
    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::HELD_HERE);
}

// ---- A peer that goes away ------------------------------------------------------------

// Runs the network until the unit has dropped every peer; the bound only stops a hang.
void run_until_alone(memory_network& net, cluster_unit& u) {
    const double end = net.now + 60000;
    while (!u.link->peers().empty() && net.now < end) net.run_for(100);
    ASSERT_TRUE(u.link->peers().empty());
}

TEST(peer_drop, a_burst_of_silent_peers_costs_one_peer_list) {
    // Strangers that each sent one packet, an opcode nobody speaks, and fell silent
    // together: they are all dropped in one tick, and the peer list goes out once.
    memory_network net;
    auto a = make_unit(net, A);
    unsigned char unknown[cluster_packet::kSize] = {100, 9};
    const int strangers = 50;
    for (int i = 1; i <= strangers; ++i)
        a->link->handle_datagram(unknown, sizeof unknown, ip(("10.77.9." + std::to_string(i)).c_str()));
    net.run_for(1000);
    ASSERT_EQ(a->peer_lists.size(), 2u);  // the first at once, the others a second later
    ASSERT_EQ(a->peer_lists.back().size(), static_cast<size_t>(strangers));
    a->clear();
    run_until_alone(net, *a);
    ASSERT_EQ(a->peer_lists.size(), 1u);
    EXPECT_TRUE(a->peer_lists[0].empty());
}

// ---- Peer lists -----------------------------------------------------------------------

// Strangers claim the shared line, one packet each; the unit ticks every 50 ms between.
struct list_step {
    double at;               // ms from the start
    int stranger;            // 10.77.9.<n> claims the line then (0: nobody)
    size_t peers;            // peers known after the step
    size_t lists;            // peer lists published so far
    std::vector<int> last;   // the strangers the last one holds
};

struct peer_list_case {
    const char* name;
    std::vector<list_step> steps;
};

const peer_list_case kPeerLists[] = {
    {"peers within a second wait for one list; after a quiet second one goes out at once",
     {{0, 1, 1, 1, {1}},
      {300, 2, 2, 1, {1}},
      {600, 3, 3, 1, {1}},
      {1000, 0, 3, 2, {1, 2, 3}},
      {2500, 4, 4, 3, {1, 2, 3, 4}}}},
    // Dropped about 8.2 s after their packets: the first drop comes long after the last
    // list, the second 900 ms after the first.
    {"a drop within a second of the last list waits for the second",
     {{0, 1, 1, 1, {1}},
      {900, 2, 2, 1, {1}},
      {1000, 0, 2, 2, {1, 2}},
      {8200, 0, 1, 3, {2}},
      {9150, 0, 0, 3, {2}},
      {9200, 0, 0, 4, {}}}},
};

class peer_list : public ::testing::TestWithParam<peer_list_case> {};

uint32_t stranger(int n) { return ip(("10.77.9." + std::to_string(n)).c_str()); }

TEST_P(peer_list, at_most_one_list_a_second) {
    memory_network net;
    auto a = make_unit(net, A);
    cluster_packet claim = cluster_packet::state_report(kShared, cluster::HELD_HERE, STATE_ON_AIR);
    claim.set_cluster_id(100);
    const double start = net.now;
    for (const list_step& step : GetParam().steps) {
        while (net.now < start + step.at) {
            net.now += 50;
            a->tick(0);
        }
        const size_t lists = a->peer_lists.size(), sent = a->order.size();
        if (step.stranger)
            a->link->handle_datagram(claim.bytes().data(), claim.bytes().size(), stranger(step.stranger));
        const std::string at = "at " + std::to_string(step.at) + " ms";
        ASSERT_EQ(a->link->peers().size(), step.peers) << at;
        ASSERT_EQ(a->peer_lists.size(), step.lists) << at;
        std::vector<int> last;
        for (int n : step.last) last.push_back(static_cast<int>(stranger(n)));
        EXPECT_EQ(a->peer_lists.back(), last) << at;
        if (step.stranger && step.lists > lists) {
            // The list went out at the packet, before the packet was handled.
            ASSERT_GE(a->order.size(), sent + 2) << at;
            EXPECT_EQ(a->order[sent], "msg_logic_peer_list") << at;
            EXPECT_EQ(a->order.back(), "msg_logic_line_status") << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(table, peer_list, ::testing::ValuesIn(kPeerLists), case_name());

TEST(peer_list_flood, new_peers_at_5000_a_second_cost_a_list_a_second) {
    // A new source every 0.2 ms for 6 s, and a tick after each packet, as the loop runs
    // them: one list at the first packet, one a second, and the last holds every peer.
    memory_network net;
    auto a = make_unit(net, A);
    const unsigned char unknown[cluster_packet::kSize] = {100, 9};
    const uint32_t first = 0x0a4d8000;  // 10.77.128.0 on: none of the units' addresses
    const int sources = 30000;
    for (int i = 0; i < sources; ++i) {
        net.now += 0.2;
        a->link->handle_datagram(unknown, sizeof unknown, htonl(first + i));
        a->tick(0);
        ASSERT_LE(a->peer_lists.size(), 7u) << "after " << i + 1 << " sources";
    }
    const double quiet_until = net.now + 1000;
    while (net.now < quiet_until) {
        net.now += 50;
        a->tick(0);
    }
    EXPECT_LE(a->peer_lists.size(), 7u);
    ASSERT_EQ(a->link->peers().size(), static_cast<size_t>(sources));
    const std::vector<uint32_t> all = a->link->peers();
    EXPECT_EQ(a->peer_lists.back(), std::vector<int>(all.begin(), all.end()));
}

// A holds the shared line on hold and goes silent; B drops it. What B's line shows then.
struct holder_gone_case {
    const char* name;
    bool rings_here;  // a new call rings on B's interface before the drop
    bool taken_here;  // B took the held call on a handset and waits for loop current
    int state;
    int lock_state;
};

const holder_gone_case kHolderGone[] = {
    {"released idle", false, false, STATE_IDLE, line_state::LOCK_NONE},
    {"released ringing at once", true, false, STATE_RINGING, line_state::LOCK_NONE},
    {"a call taken here is kept", false, true, STATE_HANDSET, line_state::LOCK_PEER_HOLD},
};

class holder_gone : public cluster_net_test, public ::testing::WithParamInterface<holder_gone_case> {};

TEST_P(holder_gone, the_lines_a_dropped_peer_held_are_released) {
    const holder_gone_case& c = GetParam();
    make({A, B});
    send_command(unit(0), kShared, COMMAND_HOLD);
    send_command(unit(1), kBusyAll, COMMAND_ON_AIR);  // held here: the drop leaves it alone
    net.deliver_all();
    ASSERT_EQ(unit(1).line(kShared).state, STATE_REMOTE_HOLD);
    if (c.taken_here) {
        send_command(unit(1), kShared, COMMAND_HANDSET);
        net.deliver_all();
        ASSERT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_PEER_HOLD);
    }
    unit(0).silent = true;
    if (c.rings_here) {
        auto ring = hw(kShared, 1, true, false);
        unit(1).handle(ring);
        ASSERT_EQ(unit(1).line(kShared).state, STATE_REMOTE_HOLD);
    }
    unit(1).clear();
    run_until_alone(net, unit(1));

    EXPECT_EQ(unit(1).line(kShared).state, c.state);
    EXPECT_EQ(unit(1).line(kShared).m_lock_state, c.lock_state);
    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::FREE);
    if (!c.taken_here) {
        ASSERT_GE(unit(1).published(kShared), 1);
        EXPECT_EQ(unit(1).line_statuses.back().state, c.state);
    }
    EXPECT_EQ(unit(1).line(kBusyAll).state, STATE_ON_AIR);
    EXPECT_EQ(unit(1).link->line(kBusyAll).lock, cluster::HELD_HERE);
}

INSTANTIATE_TEST_SUITE_P(table, holder_gone, ::testing::ValuesIn(kHolderGone), case_name());

// A peer gives back the shared line that unit B shows as remote; what B's line shows then.
enum class give_back {
    holder_drops,     // A drops the call it holds on air: its report frees the line
    only_asked,       // A waits for a silent C, refuses B, and its full state shows it only asking
    hold_drop,        // B drops the call A holds on hold: A's grant frees the line
    taken_call_ends,  // B picked up A's held call on a handset; A drops it
};

struct given_back_case {
    const char* name;
    give_back how;
    bool rings_here;  // B's interface rings when the line comes back
    int state;
};

const given_back_case kGivenBack[] = {
    {"the holder's report: idle", give_back::holder_drops, false, STATE_IDLE},
    {"the holder's report while the interface rings", give_back::holder_drops, true, STATE_RINGING},
    {"a full state of a peer that only asked while the interface rings", give_back::only_asked, true, STATE_RINGING},
    {"a granted hold drop: idle", give_back::hold_drop, false, STATE_IDLE},
    {"a granted hold drop while the interface rings", give_back::hold_drop, true, STATE_RINGING},
    {"a call taken here, given back: idle", give_back::taken_call_ends, false, STATE_IDLE},
};

class given_back : public cluster_net_test, public ::testing::WithParamInterface<given_back_case> {};

TEST_P(given_back, a_line_a_peer_gives_back_shows_what_the_interface_shows) {
    const given_back_case& c = GetParam();
    auto ring = hw(kShared, 1, true, false);
    size_t first = 0;
    // The unit whose line is checked, and the holder that gives the line back.
    cluster_unit* b = nullptr;
    switch (c.how) {
        case give_back::holder_drops:
        case give_back::taken_call_ends:
            make({A, B});
            b = &unit(1);
            send_command(unit(0), kShared, c.how == give_back::holder_drops ? COMMAND_ON_AIR : COMMAND_HOLD);
            net.deliver_all();
            if (c.how == give_back::taken_call_ends) {
                send_command(*b, kShared, COMMAND_HANDSET);
                net.deliver_all();
                ASSERT_EQ(b->line(kShared).m_lock_state, line_state::LOCK_PEER_HOLD);
            } else {
                ASSERT_EQ(b->line(kShared).state, STATE_REMOTE_ON_AIR);
            }
            if (c.rings_here) b->handle(ring);
            first = net.sent.size();
            b->clear();
            send_command(unit(0), kShared, COMMAND_DROP);
            net.deliver_all();
            break;
        case give_back::only_asked:
            // B (lower) answers first and waits for C, which went silent; A answers 300 ms
            // later and is refused. B's next full state shows the line only asked for.
            make({A, B, C});
            b = &unit(0);
            unit(2).silent = true;
            for (size_t i = 0; i < 2; ++i) unit(i).handle(ring);
            send_command(unit(1), kShared, COMMAND_HOLD);
            net.deliver_all();
            net.run_for(300);
            send_command(*b, kShared, COMMAND_HOLD);
            net.deliver_all();
            ASSERT_EQ(b->link->line(kShared).lock, cluster::PEER_HOLDS);
            ASSERT_EQ(b->line(kShared).state, STATE_REMOTE_HANDSET);
            first = net.sent.size();
            b->clear();
            // C is dropped about 8 s after it went silent; 30 s bounds a regression.
            for (int waited_ms = 0;
                 b->link->line(kShared).lock == cluster::PEER_HOLDS && b->published(kShared) == 0;
                 waited_ms += 100) {
                ASSERT_LT(waited_ms, 30000) << "B still shows the line held by a peer";
                net.run_for(100);
            }
            break;
        case give_back::hold_drop:
            make({A, B});
            b = &unit(1);
            send_command(unit(0), kShared, COMMAND_HOLD);
            net.deliver_all();
            send_command(*b, kShared, COMMAND_DROP);
            // A refuses; B drops the call on hold here and asks for a hold drop.
            net.deliver_one();
            net.deliver_one();
            ASSERT_EQ(b->link->line(kShared).lock, cluster::REQUESTING);
            if (c.rings_here) b->handle(ring);
            first = net.sent.size();
            b->clear();
            net.deliver_all();
            break;
    }

    EXPECT_EQ(b->line(kShared).state, c.state);
    EXPECT_EQ(b->line(kShared).m_lock_state, line_state::LOCK_NONE);
    EXPECT_EQ(b->link->line(kShared).lock, cluster::FREE);
    ASSERT_GE(b->published(kShared), 1);
    EXPECT_EQ(b->line_statuses.back().state, c.state);
    // Nothing is reported or asked for: the line is nobody's.
    const uint32_t from = b->link->own_addr();
    EXPECT_EQ(net.count(first, cluster_packet::STATE_REPORT, from), 0);
    EXPECT_EQ(net.count(first, cluster_packet::LOCK_REQUEST, from), 0);
}

INSTANTIATE_TEST_SUITE_P(table, given_back, ::testing::ValuesIn(kGivenBack), case_name());

// One unit holds the line and goes silent; the other drops it and takes the line; the
// first comes back still holding it. B, the lower address, ends as the only holder.
struct double_claim_case {
    const char* name;
    size_t first_holder;  // 0: A, 1: B
    int kept;             // B's line at the end
    int shown;            // A's line at the end
};

const double_claim_case kDoubleClaim[] = {
    {"the lower address took the line over", 0, STATE_ON_AIR, STATE_REMOTE_ON_AIR},
    {"the lower address comes back to it", 1, STATE_HOLD, STATE_REMOTE_HOLD},
};

class double_claim : public cluster_net_test, public ::testing::WithParamInterface<double_claim_case> {};

TEST_P(double_claim, the_lower_address_keeps_the_call) {
    const double_claim_case& c = GetParam();
    make({A, B});
    cluster_unit& holder = unit(c.first_holder);
    cluster_unit& taker = unit(1 - c.first_holder);
    send_command(holder, kShared, COMMAND_HOLD);
    net.deliver_all();
    holder.silent = true;
    run_until_alone(net, taker);
    send_command(taker, kShared, COMMAND_ON_AIR);
    ASSERT_EQ(taker.line(kShared).state, STATE_ON_AIR);
    holder.silent = false;
    net.run_for(3000);

    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::HELD_HERE);
    EXPECT_EQ(unit(1).line(kShared).state, c.kept);
    EXPECT_EQ(unit(0).link->line(kShared).lock, cluster::PEER_HOLDS);
    EXPECT_EQ(unit(0).link->line(kShared).owner, B);
    EXPECT_EQ(unit(0).line(kShared).state, c.shown);
}

INSTANTIATE_TEST_SUITE_P(table, double_claim, ::testing::ValuesIn(kDoubleClaim), case_name());

// The last state report this unit sent for the line, or null.
const datagram* last_report(const memory_network& net, uint32_t from, int line) {
    for (auto it = net.sent.rbegin(); it != net.sent.rend(); ++it) {
        const cluster_packet p = cluster_packet::from_bytes(it->bytes.data());
        if (it->from == from && p.opcode() == cluster_packet::STATE_REPORT && p.line() == line) return &*it;
    }
    return nullptr;
}

// A goes silent (holding the line on hold, or not); B gives a command, which waits for
// A; the line may change on B meanwhile; B drops A. Whether the command is carried out.
struct late_lock_case {
    const char* name;
    bool peer_holds;     // A holds the line when the command comes
    bool ringing_then;   // the line rings on B when the command comes
    bool ringing_later;  // ... and when A is dropped
    int command;
    bool carried_out;
    int state;  // B's line at the end
    const char* why_not = nullptr;  // the reason logged, where the row checks it
    bool published = true;          // the line is published at the drop (not when it shows the outcome already)
};

const late_lock_case kLateLock[] = {
    {"the peer held the call that went", true, false, false, COMMAND_ON_AIR, false, STATE_IDLE},
    {"the peer held the call and a new one rings", true, false, true, COMMAND_ON_AIR, false, STATE_RINGING},
    {"the peer held the call: a drop runs", true, false, false, COMMAND_DROP, true, STATE_IDLE},
    {"idle then, ringing now", false, false, true, COMMAND_ON_AIR, false, STATE_RINGING},
    {"idle then and now: a seizure runs", false, false, false, COMMAND_ON_AIR, true, STATE_ON_AIR},
    {"ringing then and now: the answer runs", false, true, true, COMMAND_HOLD, true, STATE_HOLD},
    {"ringing then, idle now", false, true, false, COMMAND_HOLD, false, STATE_IDLE,
     "Line 3: the hold command is not carried out: the line changed while it waited for a peer that is gone", false},
    {"ringing then, idle now: a drop has nothing to say", false, true, false, COMMAND_DROP, true, STATE_IDLE, nullptr,
     false},
};

class late_lock : public cluster_net_test, public ::testing::WithParamInterface<late_lock_case> {};

TEST_P(late_lock, a_command_granted_by_a_drop_runs_only_on_the_line_as_it_was) {
    const late_lock_case& c = GetParam();
    make({A, B});
    if (c.peer_holds) {
        send_command(unit(0), kShared, COMMAND_HOLD);
        net.deliver_all();
        ASSERT_EQ(unit(1).line(kShared).state, STATE_REMOTE_HOLD);
    }
    auto ring = hw(kShared, 1, true, false);
    auto quiet = hw(kShared, 0, false, false);
    if (c.ringing_then) unit(1).handle(ring);
    unit(0).silent = true;
    send_command(unit(1), kShared, c.command);
    ASSERT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_REQUESTED);
    unit(1).handle(c.ringing_later ? ring : quiet);
    unit(1).clear();
    const std::string log = logged(net, INFO, [&] { run_until_alone(net, unit(1)); });

    const bool held = c.carried_out && c.state != STATE_IDLE;
    EXPECT_EQ(log.find("is not carried out") == std::string::npos, c.carried_out) << log;
    if (c.why_not) {
        EXPECT_NE(log.find(c.why_not), std::string::npos) << log;
    }
    EXPECT_EQ(unit(1).line(kShared).state, c.state);
    EXPECT_EQ(unit(1).line(kShared).m_lock_state, held ? line_state::LOCK_HELD : line_state::LOCK_NONE);
    EXPECT_EQ(unit(1).link->line(kShared).lock, held ? cluster::HELD_HERE : cluster::FREE);
    if (c.published) {
        ASSERT_GE(unit(1).published(kShared), 1);
        EXPECT_EQ(unit(1).line_statuses.back().state, c.state);
    }
    // The peers hear the lock given back (or kept).
    const datagram* report = last_report(net, B, kShared);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(cluster_packet::from_bytes(report->bytes.data()).lock(), held ? cluster::HELD_HERE : cluster::FREE);
}

INSTANTIATE_TEST_SUITE_P(table, late_lock, ::testing::ValuesIn(kLateLock), case_name());

// A holds the call on hold; B takes it over or drops it, and A goes silent before it
// answers. The lock B gets by the drop has nothing left to carry out, and nothing is said.
struct taken_call_case {
    const char* name;
    int command;                // B's command on the call A holds
    bool hangs_up_before_drop;  // B's handset takes another line while B waits
};

const taken_call_case kTakenCall[] = {
    {"a hold drop", COMMAND_DROP, false},
    {"a hold transfer whose line went idle", COMMAND_HANDSET, true},
};

class taken_call : public cluster_net_test, public ::testing::WithParamInterface<taken_call_case> {};

TEST_P(taken_call, a_lock_granted_by_a_drop_for_a_held_call_logs_nothing) {
    const taken_call_case& c = GetParam();
    make({A, B});
    send_command(unit(0), kShared, COMMAND_HOLD);
    net.deliver_all();
    send_command(unit(1), kShared, c.command);
    // A refuses (it holds the call); the command runs here on the call it holds on hold.
    net.deliver_one();
    net.deliver_one();
    if (c.command == COMMAND_HANDSET) {
        ASSERT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_PEER_HOLD);
        auto picked_up = hw(kShared, 0, false, true, true, 1);
        unit(1).handle(picked_up);
    }
    ASSERT_EQ(unit(1).link->line(kShared).lock, cluster::REQUESTING);
    unit(0).silent = true;
    if (c.hangs_up_before_drop) send_command(unit(1), 0, COMMAND_HANDSET);
    ASSERT_EQ(unit(1).line(kShared).state, STATE_IDLE);
    const std::string log = logged(net, INFO, [&] { run_until_alone(net, unit(1)); });

    EXPECT_EQ(log.find("is not carried out"), std::string::npos) << log;
    EXPECT_EQ(unit(1).line(kShared).state, STATE_IDLE);
    EXPECT_EQ(unit(1).line(kShared).m_lock_state, line_state::LOCK_NONE);
    EXPECT_EQ(unit(1).link->line(kShared).lock, cluster::FREE);
}

INSTANTIATE_TEST_SUITE_P(table, taken_call, ::testing::ValuesIn(kTakenCall), case_name());

// ---- Claims that change nothing ---------------------------------------------------------

// Full states that hold lines 1 to 8 on air, 5,000 a second for 3 s, while a local line
// rings, is answered and dropped, and the loop ticks every 100 ms: a claim that leaves a
// shared line as it shows is published and logged at most once a second per line; every
// change of the local line goes out.
struct claim_flood_case {
    const char* name;
    int sources;        // forged addresses, used in turn
    double every_ms;    // from one claim to the next
};

const claim_flood_case kClaimFloods[] = {
    {"5000 a second from one address", 1, 0.2},
    {"5000 a second from many addresses", 15000, 0.2},
    {"a peer's full state once a second", 1, 1000},
};

class claim_flood : public ::testing::TestWithParam<claim_flood_case> {};

TEST_P(claim_flood, a_claim_that_changes_nothing_goes_out_at_most_once_a_second) {
    const claim_flood_case& c = GetParam();
    memory_network net;
    auto a = make_unit(net, A, true);  // lines 3, 5 and 7 shared
    std::array<cluster_packet::line_entry, cluster_packet::kLines> entries{};
    for (int i = 0; i < 8; ++i) entries[i] = {cluster::HELD_HERE, STATE_ON_AIR};
    cluster_packet claim = cluster_packet::full_state(entries);
    claim.set_cluster_id(100);
    const uint32_t first = 0x0a4d8000;  // 10.77.128.0 on
    const double seconds = 3;
    const int steps = 15000, cycle = 500;  // 0.2 ms each; line 0 goes round every 100 ms
    const double start = net.now;
    int claims = 0;
    const std::string log = logged(net, INFO, [&] {
        for (int step = 0; step < steps; ++step) {
            net.now = start + step * 0.2;
            if (net.now >= start + claims * c.every_ms) {
                a->link->handle_datagram(claim.bytes().data(), claim.bytes().size(), htonl(first + claims % c.sources));
                ++claims;
            }
            if (step % 500 == 0) a->tick(0);
            // Line 0 rings, is answered and dropped meanwhile.
            switch (step % cycle) {
                case 0: { auto ring = hw(0, 1, true, false); a->handle(ring); break; }
                case 100: send_command(*a, 0, COMMAND_HOLD); break;
                case 200: send_command(*a, 0, COMMAND_DROP); break;
                case 300: { auto quiet = hw(0, 0, false, false); a->handle(quiet); break; }
            }
        }
    });
    for (int line : {kShared, kBusyAll, kLocalOnly}) {
        EXPECT_EQ(a->line(line).state, STATE_REMOTE_ON_AIR) << line;
        // Once at the first claim, then once in each second after it.
        EXPECT_GE(a->published(line), static_cast<int>(seconds)) << line;
        EXPECT_LE(a->published(line), static_cast<int>(seconds) + 1) << line;
    }
    const size_t translated = occurrences(log, "translate_remote_states");
    EXPECT_GE(translated, 3 * static_cast<size_t>(seconds)) << claims << " claims";
    EXPECT_LE(translated, 3 * static_cast<size_t>(seconds + 1)) << claims << " claims";
    // Every ring, answer and drop of line 0 went out (the line may also be republished).
    int rings = 0, holds = 0, drops = 0, last = STATE_IDLE;
    for (const auto& s : a->line_statuses) {
        if (s.line_id != 0 || s.state == last) continue;
        last = s.state;
        rings += last == STATE_RINGING;
        holds += last == STATE_HOLD;
        drops += last == STATE_IDLE;
    }
    EXPECT_EQ(rings, steps / cycle);
    EXPECT_EQ(holds, rings);
    EXPECT_EQ(drops, rings);
}

INSTANTIATE_TEST_SUITE_P(table, claim_flood, ::testing::ValuesIn(kClaimFloods), case_name());

TEST_F(cluster_net_test, a_unit_without_an_address_stays_quiet) {
    units.push_back(make_unit(net, A));
    units.push_back(make_unit(net, 0, false, 0));
    net.run_for(3000);
    for (const datagram& d : net.sent) EXPECT_NE(d.from, 0u);
    EXPECT_TRUE(unit(0).link->peers().empty());
    // Its shared lines still work alone.
    send_command(unit(1), kShared, COMMAND_HOLD);
    EXPECT_EQ(unit(1).line(kShared).state, STATE_HOLD);
}

}  // namespace
