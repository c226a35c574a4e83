// Clustered units end to end: each unit is a real hubrik and tarvik in a network
// namespace of its own, with an interface eth0 on one bridge, and a bus probe in the
// place of the unit's control client and hardware gateway. The probes give the commands
// and hardware reports and read each unit's line statuses and peer lists; the units talk
// to each other only over UDP port 9999. Line 3 is shared ("CONFIG_LINE4"=3) everywhere.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
const e2e::milliseconds kHang = 90s;  // only bounds a hang
constexpr int kLine = 3;

void sh(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A network namespace held by a descriptor of this process. While an `inside` lives,
// this process (and everything it starts) is in it.
class netns {
public:
    netns() {
        const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home < 0 || ::unshare(CLONE_NEWNET) != 0) throw std::runtime_error("no network namespace");
        m_fd = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        sh("ip link set lo up");
        if (::setns(home, CLONE_NEWNET) != 0) throw std::runtime_error("setns home");
        ::close(home);
    }
    ~netns() { ::close(m_fd); }
    std::string path() const { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(m_fd); }

    class inside {
    public:
        explicit inside(const netns& ns) : m_home(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
            if (::setns(ns.m_fd, CLONE_NEWNET) != 0) throw std::runtime_error("setns");
        }
        ~inside() {
            (void)::setns(m_home, CLONE_NEWNET);
            ::close(m_home);
        }

    private:
        int m_home;
    };

private:
    int m_fd = -1;
};

// One unit: its namespace, eth0 on the bridge (with the address, when one is given),
// hubrik, a probe and tarvik.
class unit {
public:
    unit(int index, const std::string& address) : m_address(address), m_port("vu" + std::to_string(index)) {
        sh("ip link add " + m_port + " type veth peer name eth0 netns " + m_ns.path());
        sh("ip link set " + m_port + " master br0 up");
        netns::inside in(m_ns);
        if (!address.empty()) sh("ip addr add " + address + "/16 brd + dev eth0");
        sh("ip link set eth0 up");
        m_hub = e2e::start_switch(m_tmp.file("hubrik.err"), {}, {{"PATH", m_tmp.path()}});
        m_probe = std::make_unique<e2e::probe>(
            "9,0,-1", std::vector<std::string>{"21msg_logic_line_status", "19msg_logic_peer_list"});
        start_tarvik();
    }

    void start_tarvik() {
        netns::inside in(m_ns);
        m_tarvik = e2e::start_module("tarvik", m_tmp.file("tarvik.err"),
                                     {{"CONFIG_CLUSTERING", "1"}, {"CONFIG_CLUSTER_ID", "100"}, {"CONFIG_LINE4", "3"}});
        if (!m_tarvik->wait_stderr("Clustering Enabled", kHang)) throw std::runtime_error("tarvik did not start");
        // The hardware reports the shared line installed and idle.
        hardware(false, false);
    }

    void hardware(bool loop_current, bool off_hook, int route = 0) {
        m_probe->command("info msg_usb_line_status i:" + std::to_string(kLine) + " i:0 b:0 b:" +
                         (loop_current ? "1" : "0") + " b:1 b:" + (off_hook ? "1" : "0") + " i:" + std::to_string(route));
    }
    void command(int cmd) {
        m_probe->command("info msg_control_change_line_state i:1 i:3 i:" + std::to_string(kLine) + " i:" +
                         std::to_string(cmd));
    }

    // Waits for the next status of the shared line that shows it in this state.
    void expect_line(const std::string& state) {
        const std::string text = "line #" + std::to_string(kLine) + " is " + state;
        auto got = m_probe->take_until([&](const std::string& m) {
            return m.find(text + "\n") != std::string::npos || m.find(text + " ") != std::string::npos;
        }, kHang);
        ASSERT_TRUE(got) << m_address << ": no \"" << text << "\"\n" << log();
    }
    // Waits for a peer list that lists exactly these peers.
    void expect_peers(const std::vector<std::string>& peers) {
        auto got = m_probe->take_until([&](const std::string& m) {
            if (m.find("Peer List:") == std::string::npos) return false;
            size_t listed = 0;
            for (const auto& p : peers) listed += m.find("\t" + p + "\n") != std::string::npos;
            return listed == peers.size() && e2e::count_of(m, "\t") == static_cast<int>(peers.size());
        }, kHang);
        ASSERT_TRUE(got) << m_address << ": no peer list of " << peers.size() << "\n" << log();
    }

    // UDP datagrams sent from this unit's namespace so far.
    long udp_sent() const {
        netns::inside in(m_ns);
        std::istringstream snmp(e2e::read_file("/proc/net/snmp"));
        std::string names, values;
        while (std::getline(snmp, names) && std::getline(snmp, values)) {
            if (names.rfind("Udp:", 0) != 0) continue;
            std::istringstream n(names), v(values);
            std::string name, value;
            while (n >> name && v >> value)
                if (name == "OutDatagrams") return std::stol(value);
        }
        return -1;
    }

    e2e::process& tarvik() { return *m_tarvik; }
    const netns& ns() const { return m_ns; }
    std::string log() const { return m_tarvik ? m_tarvik->stderr_text() : ""; }
    const std::string& address() const { return m_address; }
    const std::string& port() const { return m_port; }

private:
    netns m_ns;
    e2e::temp_dir m_tmp;
    std::string m_address;
    std::string m_port;
    std::unique_ptr<e2e::process> m_hub;
    std::unique_ptr<e2e::probe> m_probe;
    std::unique_ptr<e2e::process> m_tarvik;
};

enum { DROP = 0, HOLD = 3, ON_AIR = 4, HANDSET = 5 };

class ClusterE2E : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::enter_private_namespaces();
        sh("ip link add br0 type bridge && ip link set br0 up");
    }
    // Units at these addresses, each having heard all the others.
    void start(const std::vector<std::string>& addresses) {
        for (size_t i = 0; i < addresses.size(); ++i) units.push_back(std::make_unique<unit>(i, addresses[i]));
        for (auto& u : units) {
            std::vector<std::string> others;
            for (auto& o : units)
                if (o != u) others.push_back(o->address());
            u->expect_peers(others);
        }
    }
    unit& at(size_t i) { return *units.at(i); }

    std::vector<std::unique_ptr<unit>> units;
};

// 10.77.2.1 is the lower address: the last octet counts most.
const std::string kA = "10.77.1.2", kB = "10.77.2.1", kC = "10.77.3.3";

TEST_F(ClusterE2E, peers_find_each_other_and_a_unit_without_an_address_stays_quiet) {
    // The quiet unit runs first, so it has had its timers' turns by the time the others
    // have found each other (without it).
    unit quiet(9, "");
    ASSERT_TRUE(quiet.tarvik().wait_stderr("ioctl SIOCGIFADDR failed", kHang)) << quiet.log();
    start({kA, kB});
    EXPECT_EQ(quiet.udp_sent(), 0);
    EXPECT_GT(at(0).udp_sent(), 0);  // the counter does count
}

TEST_F(ClusterE2E, a_line_answered_on_one_unit_shows_as_remote_on_the_others) {
    start({kA, kB, kC});
    at(0).command(HOLD);
    at(0).expect_line("on hold");
    at(1).expect_line("remote (on hold)");
    at(2).expect_line("remote (on hold)");
    at(0).command(DROP);
    for (auto& u : units) u->expect_line("on hook (idle)");
}

TEST_F(ClusterE2E, both_units_asking_at_once_the_lower_address_wins) {
    start({kA, kB});
    // With the bridge ports down both requests are lost, so both units are asking when
    // the resends cross.
    for (auto& u : units) sh("ip link set " + u->port() + " down");
    at(0).command(ON_AIR);
    at(1).command(HOLD);
    for (auto& u : units)
        ASSERT_TRUE(u->tarvik().wait_stderr("notify_shared_line with m_lock_state = 1", kHang)) << u->log();
    for (auto& u : units) sh("ip link set " + u->port() + " up");
    at(1).expect_line("on hold");
    at(0).expect_line("remote (on hold)");
}

TEST_F(ClusterE2E, a_hold_transfer_and_a_hold_drop_between_units) {
    start({kA, kB});
    at(0).command(HOLD);
    at(0).expect_line("on hold");
    at(1).expect_line("remote (on hold)");
    // B picks the held call up on a handset; with loop current it takes it over.
    at(1).command(HANDSET);
    at(1).expect_line("on handset");
    at(1).hardware(true, true, 1);
    at(0).expect_line("on hook (idle)");
    at(0).expect_line("remote (on handset)");
    // B puts it on hold, and A drops it from there.
    at(1).command(HOLD);
    at(0).expect_line("remote (on hold)");
    at(0).command(DROP);
    at(1).expect_line("on hook (idle)");
    at(0).expect_line("on hook (idle)");
}

TEST_F(ClusterE2E, a_silent_peer_is_dropped_and_its_line_taken_over) {
    start({kA, kB});
    at(0).command(ON_AIR);
    at(1).expect_line("remote (on air)");
    at(0).tarvik().signal(SIGSTOP);
    at(1).command(ON_AIR);  // waits for an answer that never comes
    // Once A is dropped the request has nobody left to wait for, but A held the call it
    // was given for: it is not carried out, and the line is released. The peer list follows.
    at(1).expect_line("on hook (idle)");
    at(1).expect_peers({});
    // The next command takes the line at once.
    at(1).command(ON_AIR);
    at(1).expect_line("on air");
    at(0).tarvik().signal(SIGKILL);
}

TEST_F(ClusterE2E, a_restarted_unit_rejoins) {
    start({kA, kB});
    at(1).command(ON_AIR);
    at(1).expect_line("on air");
    at(0).expect_line("remote (on air)");
    at(0).tarvik().signal(SIGTERM);
    ASSERT_TRUE(at(0).tarvik().wait_exit(kHang));
    at(0).start_tarvik();
    at(0).expect_line("not installed");  // past what the stopped tarvik published
    at(0).expect_peers({kB});
    at(0).expect_line("remote (on air)");
    // The peer still counts it: a command there goes through the rejoined unit.
    at(1).command(DROP);
    at(0).expect_line("on hook (idle)");
}

}  // namespace
