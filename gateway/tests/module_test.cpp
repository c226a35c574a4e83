// The gateway's link to the switch, in process: a real hubrik in the test's private
// namespaces, the module on pty devices with its steady clock in the test's hand, a bus
// probe eavesdropping on the switch (it sees porvik's frames in porvik's order, its
// subscriptions included) and one standing in for the line logic. The loop runs one pass
// at a time while the test waits for the event it needs.
#include "gateway/module.h"
#include "gateway/tests/gateway_fixture.h"
#include "messaging/names.h"
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gateway_test;
using strings = std::vector<std::string>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every line installed, idle and on hook with the seize permit.
std::string idle_status_frame() {
    std::string f;
    for (int n = 0; n < usb_telco::kLines; ++n) f += "\xc8\x40";
    return f + std::string(3, '\0');
}

// A line state as the line logic publishes it: line, location, ..., state.
std::string line_state(int line, int state) {
    return "info msg_logic_line_status i:" + std::to_string(line) + " i:-1 b:0 b:0 i:0 i:0 b:0 b:0 i:" +
           std::to_string(state) + " b:0";
}

// The switch and the two probes; a new one stands for a restarted switch.
struct bus {
    explicit bus(const e2e::temp_dir& tmp, const std::string& name) : hub(e2e::start_switch(tmp.file(name))) {
        spy.command("request msg_switch_eavesdrop 1,0,-1 b:1");
        // The switch takes the spy's frames in order: once this one is through, it eavesdrops.
        spy.command("request msg_log_level 6,0,-1 i:6");
        if (!logic.wait_message("(msg_log_level)")) throw std::runtime_error("the spy never eavesdropped");
    }

    // What porvik sent over its link, as far as the order of the lines matters: its
    // subscriptions, "line" for each hardware line status, "no status" for the warning
    // that the interface stayed silent, and "resync".
    strings porvik_trace() {
        strings out;
        for (const std::string& m : spy.messages()) {
            if (!has(m, "source: USB #0 ")) continue;
            const size_t sub = m.find("\nsubscribe ");
            if (sub != std::string::npos) {
                out.push_back(m.substr(sub + 1, m.find('\n', sub + 1) - sub - 1));
            } else if (has(m, "(msg_usb_line_status)")) {
                out.push_back("line");
            } else if (has(m, "(msg_log_msg)") && has(m, "gave no status")) {
                out.push_back("no status");
            } else if (has(m, "(msg_switch_resync)")) {
                out.push_back("resync");
            }
        }
        return out;
    }

    std::unique_ptr<e2e::process> hub;
    e2e::probe spy{"2,0,-1", {}};
    e2e::probe logic{"6,0,-1", {}};
};

class GatewayLink : public ::testing::Test {
protected:
    void SetUp() override { e2e::enter_private_namespaces(); }

    // A new gateway on new devices, its steady clock at 0.
    void start() {
        surface = std::make_unique<pty>();
        telco = std::make_unique<pty>();
        written.clear();
        steady_ms = 0;
        gateway = std::make_unique<module>(address(MODULE_USB, 0, -1), "31337", surface->slave(), telco->slave());
        gateway->set_steady_clock([this] { return steady_ms; });
        gateway->set_clock([this] { return wall; });
        gateway->start();
    }

    // Runs the gateway's loop one pass at a time until done holds.
    bool pump_until(const std::function<bool()>& done) {
        return e2e::wait_until([&] {
            gateway->run_once(10);
            return done();
        });
    }

    // The telephone-interface commands porvik wrote so far.
    const strings& commands() {
        for (const std::string& c : commands_of(telco->drain())) written.push_back(c);
        return written;
    }
    int count(const std::string& command) {
        const strings& all = commands();
        return static_cast<int>(std::count(all.begin(), all.end(), command));
    }

    e2e::temp_dir tmp;
    std::unique_ptr<pty> surface, telco;
    long long steady_ms = 0;
    time_t wall = 1000;
    strings written;
    std::unique_ptr<module> gateway;
};

const strings kQuietSubscriptions = {"subscribe 21msg_control_dial_dtmf", "subscribe 23msg_control_audio_route",
                                     "subscribe 17msg_switch_resync"};

// On every link, line states wait until the line logic has the hardware's report: the
// state of line_id 1, published while porvik waits for it, never becomes a command; that
// of line_id 2, published after porvik's resync, does. A link that drops while it waits
// waits afresh on the next one.
TEST_F(GatewayLink, LineStatesWaitForTheInterfacesReport) {
    struct link_case {
        const char* name;
        bool answers;      // the interface answers the status request, else stays silent
        bool drops_first;  // the first link drops while it waits
    };
    const link_case cases[] = {
        {"interface answers", true, false},
        {"interface silent", false, false},
        {"link drops while waiting, interface answers", true, true},
        {"link drops while waiting, interface silent", false, true},
    };
    const std::string request = "14=80";
    int hubs = 0;
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = std::make_unique<bus>(tmp, "hubrik" + std::to_string(++hubs) + ".err");
        // Linked, subscribed to what does not drive the lines, and the interface asked.
        const auto linked_quietly = [&](int requests) {
            return pump_until([&] {
                return count(request) == requests && unit->spy.count("subscribe 17msg_switch_resync") == 1;
            });
        };
        start();
        ASSERT_TRUE(linked_quietly(1)) << unit->hub->stderr_text();
        ASSERT_EQ(unit->porvik_trace(), kQuietSubscriptions);
        if (c.drops_first) {
            steady_ms = 1500;
            unit.reset();
            ASSERT_TRUE(pump_until([&] { return gateway->route_addresses().empty(); }));
            unit = std::make_unique<bus>(tmp, "hubrik" + std::to_string(++hubs) + ".err");
            wall += module::kPeriodMs / 1000;  // the tick links again
            ASSERT_TRUE(linked_quietly(2)) << unit->hub->stderr_text();
            ASSERT_EQ(unit->porvik_trace(), kQuietSubscriptions);
        }
        const long long linked = steady_ms;

        // The last pass before the wait is over; then the switch routes line_id 1's state.
        steady_ms = linked + module::kStatusWaitMs - 1;
        gateway->run_once(0);
        unit->logic.command(line_state(1, STATE_HOLD));
        ASSERT_TRUE(pump_until([&] { return unit->spy.count("line #1 is on hold") == 1; }));

        strings expected = kQuietSubscriptions;
        if (c.answers) {
            telco->send(idle_status_frame());
            expected.insert(expected.end(), usb_telco::kLines, "line");
        } else {
            steady_ms = linked + module::kStatusWaitMs;
            expected.push_back("no status");
        }
        expected.push_back("subscribe 21msg_logic_line_status");
        expected.push_back("resync");
        ASSERT_TRUE(pump_until([&] { return unit->spy.count("(msg_switch_resync)") == 1; }))
            << testing::PrintToString(unit->porvik_trace()) << testing::PrintToString(commands());
        EXPECT_EQ(unit->porvik_trace(), expected);

        unit->logic.command(line_state(2, STATE_HOLD));
        ASSERT_TRUE(pump_until([&] { return count("2=80") == 1; }));
        EXPECT_EQ(count("1=80"), 0) << "a line state from before the report became a command";
        gateway.reset();
    }
}

}  // namespace
