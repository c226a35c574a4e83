// Two programs built on the bus runtime (busprobe), linked through the real switch on
// loopback, exchange every kind of message: request, info, broadcast and eavesdrop copy.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class BusE2E : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::enter_private_namespaces();
        hub = e2e::start_switch(tmp.file("hubrik.err"));
    }

    e2e::temp_dir tmp;
    std::unique_ptr<e2e::process> hub;
};

TEST_F(BusE2E, ProgramsExchangeEveryKindOfMessage) {
    e2e::probe logic("6,0,-1", {});
    e2e::probe audio("5,0,-1", {"17msg_switch_resync"});
    e2e::probe debug("2,0,-1", {});
    ASSERT_TRUE(hub->wait_stderr("Registering module Debug #0 Room -1", e2e::kWait));

    // Request, routed by its destination.
    logic.command("request msg_log_level 5,0,-1 i:7");
    ASSERT_TRUE(audio.wait_message("changing log level to 7"));
    EXPECT_NE(audio.messages().back().find("source: Logic #0 Room -1"), std::string::npos);

    // Info, delivered to its subscribers only.
    logic.command("info msg_switch_resync");
    ASSERT_TRUE(audio.wait_message("(msg_switch_resync)"));
    EXPECT_EQ(debug.count("msg_switch_resync"), 0);

    // Broadcast: destination type 0 goes to every other link.
    logic.command("request msg_log_level 0,0,0 i:6");
    ASSERT_TRUE(audio.wait_message("changing log level to 6"));
    ASSERT_TRUE(debug.wait_message("changing log level to 6"));

    // Eavesdrop: the debugger gets a copy of a request meant for someone else.
    debug.command("request msg_switch_eavesdrop 1,0,-1 b:1");
    // The switch takes debug's frames in order: once logic has this one, the eavesdrop is set.
    debug.command("request msg_log_level 6,0,-1 i:2");
    ASSERT_TRUE(logic.wait_message("changing log level to 2"));
    logic.command("request msg_log_level 5,0,-1 i:5");
    ASSERT_TRUE(audio.wait_message("changing log level to 5"));
    ASSERT_TRUE(debug.wait_message("changing log level to 5"));
    EXPECT_EQ(logic.count("changing log level to 5"), 0) << "the sender gets no copy of its own request";
}

TEST_F(BusE2E, LostSwitchEndsTheLinkOfEveryProgram) {
    e2e::probe logic("6,0,-1", {});
    hub->signal(SIGTERM);
    EXPECT_TRUE(logic.wait_lost());
}

}  // namespace
