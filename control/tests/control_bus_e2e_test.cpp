// dirkan on a real switch, with a bus probe in the gateway's place (USB #0) answering its
// polls by hand and an observer subscribed to what dirkan publishes. Real time: the reply
// time-out is a real second here.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

bool is_poll(const std::string& m, int mask) {
    return m.find("(msg_usb_send_packet)") != std::string::npos &&
           m.find("device id " + std::to_string(mask) + "\n") != std::string::npos;
}

class bus_rig {
public:
    bus_rig() {
        e2e::enter_private_namespaces();
        m_hub = e2e::start_switch(m_tmp.file("hubrik.err"), {}, {{"PATH", m_tmp.path()}});
        m_gateway = std::make_unique<e2e::probe>("4,0,-1", strings{});
        m_observer = std::make_unique<e2e::probe>(
            "6,0,-1", strings{"26msg_control_surface_status", "29msg_control_change_line_state",
                              "31msg_control_change_global_state"});
        m_dirkan = e2e::start_module("dirkan", m_tmp.file("dirkan.err"));
    }
    // Waits for the next poll of the mask and answers it with the payload (%XX escapes).
    void answer(int mask, const std::string& payload, int error = 0) {
        ASSERT_TRUE(m_gateway->take_until([&](const std::string& m) { return is_poll(m, mask); },
                                          std::chrono::seconds(60)))
            << "no poll of " << mask << ": " << m_dirkan->stderr_text();
        m_gateway->command("request msg_usb_recv_packet 7,0,-1 s:" + payload + " i:" + std::to_string(mask) +
                           " i:" + std::to_string(error));
    }
    // Takes what dirkan published, in order, up to the first message with the text.
    bool observed(const std::string& text) {
        return m_observer
            ->take_until([&](const std::string& m) { return m.find(text) != std::string::npos; },
                         std::chrono::seconds(60))
            .has_value();
    }
    e2e::probe& gateway() { return *m_gateway; }

private:
    e2e::temp_dir m_tmp;
    std::unique_ptr<e2e::process> m_hub;
    std::unique_ptr<e2e::probe> m_gateway;
    std::unique_ptr<e2e::probe> m_observer;
    std::unique_ptr<e2e::process> m_dirkan;
};

TEST(control_bus, a_surface_registers_presses_a_button_and_goes_offline) {
    bus_rig rig;
    rig.answer(1, "%FF%01");
    ASSERT_TRUE(rig.observed("device #1 (studio)\nsurface is online"));
    // A new surface gets the lamps at once: one display block to all four.
    ASSERT_TRUE(rig.gateway().wait_message("device id 15\n", std::chrono::seconds(60)));
    rig.answer(1, "%14%03");
    ASSERT_TRUE(rig.observed("line #3 on device #1 (studio)\nchange state to on-air"));
    // Unanswered from now on: after its time-out the surface is offline.
    ASSERT_TRUE(rig.observed("device #1 (unknown)\nsurface is offline"));
}

}  // namespace
