// hubrik as its peers see it: modules started by its options, subscriptions and routing
// through busprobe links, refused and broken links, and the failures it must survive.
#include "switch/tests/switch_fixture.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace {

using e2e::probe;

const std::string kResync = "17msg_switch_resync";
const std::string kLog = "11msg_log_msg";
const std::vector<std::string> kAllModules = {"porvik", "melvor", "tarvik", "dirkan", "webrin"};

struct start_case {
    const char* name;
    std::vector<std::string> args;
    std::set<std::string> started;
};

void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }

class ModulesStarted : public SwitchE2E, public ::testing::WithParamInterface<start_case> {};

TEST_P(ModulesStarted, ByOptions) {
    for (const std::string& m : kAllModules) modules.install_sleeper(m);
    start_switch(GetParam().args);
    first_round();
    // Registration comes at least one pass after the first round.
    probe barrier("2,0,-1", {});
    ASSERT_TRUE(hub->wait_stderr("Registering module Debug #0 Room -1")) << log();
    // By then the round has forked every module it starts: its children are exactly the
    // modules asked for, and each of those has started once.
    for (const std::string& m : GetParam().started) EXPECT_TRUE(modules.wait_starts(m, 1)) << m;
    EXPECT_EQ(hub->children().size(), GetParam().started.size()) << log();
    for (const std::string& m : GetParam().started) EXPECT_EQ(modules.starts(m).size(), 1u) << m;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModulesStarted,
    ::testing::Values(start_case{"x", {"-x"}, {"dirkan", "melvor", "tarvik", "webrin"}},
                      start_case{"u", {"-u"}, {"porvik"}},
                      start_case{"xu", {"-x", "-u"}, {"porvik", "melvor", "tarvik", "dirkan", "webrin"}},
                      start_case{"none", {}, {}}),
    [](const ::testing::TestParamInfo<start_case>& info) { return std::string(info.param.name); });

// The child that cannot exec says so on the switch's standard error, never on the bus.
TEST_F(SwitchE2E, ExecFailureIsLoggedByTheChildAlone) {
    start_switch({"-u"});
    probe monitor("8,0,-1", {kLog});
    first_round();
    ASSERT_TRUE(hub->wait_stderr("Switch #0 Room -1: Exec failed, can't start porvik")) << log();
    probe later("2,0,-1", {});
    ASSERT_TRUE(monitor.wait_message("Registering module Debug #0 Room -1"));
    EXPECT_EQ(monitor.count("Exec failed"), 0);
}

TEST_F(SwitchE2E, PortInUseEndsWithNonZeroStatus) {
    start_switch({});
    e2e::launch how;
    how.program = e2e::bin_path("hubrik");
    how.args = {"-p", "31337"};
    e2e::process second(how);
    const auto status = second.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
    EXPECT_EQ(second.stderr_count("unhandled exception: "), 1) << second.stderr_text();
    EXPECT_TRUE(hub->running());
}

// Publishes one resync and then a marker; whoever subscribed to both has had every resync
// meant for it once the marker arrives, since a link keeps the order of its frames.
void publish_resync(probe& publisher, const std::string& marker) {
    publisher.command("info msg_switch_resync");
    publisher.command("info msg_log_msg i:6 s:probe s:t s:" + marker);
}

int resyncs(probe& p) { return p.count("(msg_switch_resync)"); }

TEST_F(SwitchE2E, SubscribingTwiceDeliversTwice) {
    start_switch({});
    probe twice("6,0,-1", {kResync, kResync, kLog});
    probe once("7,0,-1", {kResync, kLog});
    probe publisher("9,0,-1", {});
    publish_resync(publisher, "marker1");
    ASSERT_TRUE(twice.wait_message("marker1"));
    ASSERT_TRUE(once.wait_message("marker1"));
    EXPECT_EQ(resyncs(twice), 2);
    EXPECT_EQ(resyncs(once), 1);
}

TEST_F(SwitchE2E, UnsubscribeRemovesOnlyThatModulesEntries) {
    start_switch({});
    probe leaving("6,0,-1", {kResync, kResync, kLog});
    probe staying("7,0,-1", {kResync, kLog});
    probe publisher("9,0,-1", {});
    leaving.command("unsubscribe " + kResync);
    // Once its own marker comes back, the switch has handled the unsubscribe before it.
    leaving.command("info msg_log_msg i:6 s:probe s:t s:unsubscribed");
    ASSERT_TRUE(leaving.wait_message("unsubscribed"));
    publish_resync(publisher, "marker1");
    ASSERT_TRUE(leaving.wait_message("marker1"));
    ASSERT_TRUE(staying.wait_message("marker1"));
    EXPECT_EQ(resyncs(leaving), 0);
    EXPECT_EQ(resyncs(staying), 1);
}

TEST_F(SwitchE2E, SubscriptionsGoWithTheLink) {
    start_switch({});
    {
        probe first("6,0,-1", {kResync});
        first.command("quit");
        ASSERT_TRUE(hub->wait_stderr("Lost connection to Logic #0 Room -1")) << log();
    }
    // The same address again, without subscribing: nothing of the old link's remains.
    probe again("6,0,-1", {kLog});
    probe publisher("9,0,-1", {});
    publish_resync(publisher, "marker1");
    ASSERT_TRUE(again.wait_message("marker1"));
    EXPECT_EQ(resyncs(again), 0);
}

TEST_F(SwitchE2E, ZeroLengthFrameDropsOnlyThatLink) {
    start_switch({});
    probe garbling("6,0,-1", {kLog});
    probe bystander("7,0,-1", {kResync, kLog});
    garbling.command("raw 00000000 01000000");
    EXPECT_TRUE(garbling.wait_lost());
    ASSERT_TRUE(hub->wait_stderr("Lost connection to Logic #0 Room -1")) << log();
    probe publisher("9,0,-1", {});
    publish_resync(publisher, "marker1");
    ASSERT_TRUE(bystander.wait_message("marker1"));
    EXPECT_EQ(resyncs(bystander), 1);
    EXPECT_TRUE(hub->running());
}

TEST_F(SwitchE2E, LinkFromAnotherUserIsRefused) {
    start_switch({});
    probe::options nobody;
    nobody.as_user = true;
    nobody.uid = 65534;
    nobody.wait_ready = false;
    probe intruder("6,0,-1", {}, nobody);
    ASSERT_TRUE(hub->wait_stderr("Refused link from uid 65534")) << log();
    EXPECT_TRUE(intruder.wait_lost()) << intruder.proc().stderr_text();
    EXPECT_EQ(hub->stderr_count("Registering module Logic #0 Room -1"), 0);
    probe owner("6,0,-1", {});
    EXPECT_TRUE(hub->wait_stderr("Registering module Logic #0 Room -1")) << log();
}

TEST_F(SwitchE2E, OtherRoomsGoToTheProxy) {
    start_switch({});
    probe proxy("3,0,0", {});
    probe sender("9,0,-1", {});
    sender.command("request msg_log_level 6,0,5 i:7");
    ASSERT_TRUE(proxy.wait_message("changing log level to 7"));
    EXPECT_EQ(proxy.count("dest: Logic #0 Room 5"), 1);
}

std::set<int> open_descriptors(pid_t pid) {
    std::set<int> fds;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
        }
        ::closedir(d);
    }
    return fds;
}

// A module inherits neither the listening socket nor the other modules' links.
TEST_F(SwitchE2E, ModulesInheritNoDescriptors) {
    modules.install_sleeper("porvik");
    start_switch({"-u"});
    probe sibling("6,0,-1", {});  // its link is open when the first round starts porvik
    ASSERT_TRUE(modules.wait_starts("porvik", 1)) << log();
    // Once the stand-in waits, its own start-up (the sanitizer runtime reads /proc) is over.
    ASSERT_TRUE(modules.wait_ready("porvik", 1)) << log();
    const pid_t pid = modules.ready("porvik")[0];
    std::string described;
    for (int fd : open_descriptors(pid)) {
        char target[4096] = "";
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        described += std::to_string(fd) + " " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
    }
    EXPECT_EQ(open_descriptors(pid), (std::set<int>{0, 1, 2})) << described;
}

}  // namespace
