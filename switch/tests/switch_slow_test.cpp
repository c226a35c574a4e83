// hubrik's supervisor in real time (5-second rounds): restarts, the CRIT line of the
// fourth start, escalation to SIGKILL.
#include "switch/tests/switch_fixture.h"

#include <signal.h>

namespace {

TEST_F(SwitchE2E, FourthStartIsReportedOnce) {
    modules.install_exiting("porvik");
    start_switch({"-u"});
    first_round();
    ASSERT_TRUE(hub->wait_stderr("Can't restart module porvik")) << log();
    // The line comes just before the fourth fork; the fifth start is a round later.
    ASSERT_TRUE(modules.wait_starts("porvik", 4)) << log();
    EXPECT_EQ(modules.starts("porvik").size(), 4u);
    ASSERT_TRUE(modules.wait_starts("porvik", 5)) << log();
    EXPECT_EQ(hub->stderr_count("Can't restart module "), 1);
}

TEST_F(SwitchE2E, ModuleThatNeverRegistersGetsSigtermThenSigkill) {
    modules.install_stubborn("porvik");
    start_switch({"-u"});
    first_round();
    ASSERT_TRUE(modules.wait_starts("porvik", 1)) << log();
    const std::string pid = std::to_string(modules.starts("porvik")[0]);
    ASSERT_TRUE(hub->wait_stderr("Killing module porvik (pid " + pid + ") with SIGTERM")) << log();
    EXPECT_EQ(modules.starts("porvik").size(), 1u);
    ASSERT_TRUE(hub->wait_stderr("Killing module porvik (pid " + pid + ") with SIGKILL")) << log();
    ASSERT_TRUE(modules.wait_starts("porvik", 2)) << log();
}

TEST_F(SwitchE2E, ModuleKilledIsRestartedAndRegistersAgain) {
    modules.install_probe("dirkan", "7,0,-1");
    modules.install_probe("melvor", "5,0,-1");
    modules.install_probe("tarvik", "6,0,-1");
    modules.install_probe("webrin", "9,0,-1");
    start_switch({"-x"});
    first_round();
    ASSERT_TRUE(hub->wait_stderr("Registering module Logic #0 Room -1")) << log();
    ::kill(modules.starts("tarvik")[0], SIGKILL);
    ASSERT_TRUE(hub->wait_stderr("Lost connection to Logic #0 Room -1")) << log();
    ASSERT_TRUE(hub->wait_stderr("Registering module Logic #0 Room -1", e2e::kWait, 2)) << log();
    EXPECT_EQ(modules.starts("tarvik").size(), 2u);
    EXPECT_EQ(modules.starts("dirkan").size(), 1u);
    // The link may close a moment before the process is reaped, so a SIGTERM line for
    // the dying tarvik is allowed; it is gone by the next round.
    EXPECT_EQ(hub->stderr_count("with SIGKILL"), 0) << log();
}

}  // namespace
