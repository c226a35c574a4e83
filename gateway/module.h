// The hardware gateway (porvik): the one process that touches the unit's hardware.
//
// `module` is the daemon's loop (component<ipc_loop>) at USB #n. It owns the two device
// endpoints, the control-surface link and the telephone interface, watches their
// descriptors in the loop, and hands them the bus messages meant for the hardware. Unlike
// every other module it outlives its link to the switch: it reconnects at once when the
// link drops and then from its 5-second tick, and keeps serving the devices meanwhile.
//
// Every link to the switch starts in one order, because the hardware holds the calls and
// the line logic may have restarted without knowing them: the devices are open first; the
// link subscribes at once to what does not drive the lines (digits, the surface audio
// route, resyncs) and asks the interface for a fresh status frame; only once that frame
// has published every line (or the interface stayed silent for kStatusWaitMs) does it
// subscribe to line states and publish a resync. The switch keeps one link's messages in
// order, so the line logic has the hardware's report before the resync that asks for its
// line states, and an idle line of a logic that knows nothing yet never hangs up a call.
// The line logic and the control module take this resync, by its source, as the gateway's
// return: while it was away no surface could answer.
//
// module_main builds one module and destroys it when the loop ends; a device error ends
// the process at once with status 255 (see usb_endpoint.h).
#pragma once

#include "gateway/usb_serial.h"
#include "gateway/usb_telco.h"
#include "messaging/catalogue.h"
#include "messaging/ipc_loop.h"

#include <functional>
#include <optional>
#include <string>

class module : public component<ipc_loop> {
public:
    static constexpr int kPeriodMs = 5000;
    // How long a new link waits for the interface's status frame before it takes line
    // states without it.
    static constexpr int kStatusWaitMs = 2000;

    module(const address& own, std::string port, const std::string& surface_path = "/dev/surface0",
           const std::string& telco_path = "/dev/telco0");

    // Opens both devices and watches them, then links to the switch. Raises when a device
    // cannot be opened.
    void start();

    // Connects to the switch, subscribes to what does not drive the lines and asks the
    // interface for its status. False in every case: a lost link never ends this module.
    bool on_disconnect() override;
    void tick(time_t now) override;
    void on_fd_ready(int fd) override;

    using component<ipc_loop>::handle;
    void handle(msg_switch_resync& m) override;
    void handle(msg_usb_send_packet& m) override;
    void handle(msg_logic_line_status& m) override;
    void handle(msg_control_dial_dtmf& m) override;
    void handle(msg_control_audio_route& m) override;

    // For tests: the steady clock, in milliseconds, that times the wait for the status frame.
    void set_steady_clock(std::function<long long()> clock) { m_steady_ms = std::move(clock); }

    usb_serial serial;
    usb_telco telco;

protected:
    // Shortens the loop's wait so that the wait for the status frame ends on time, not up
    // to a period later.
    int add_descriptors(base::poll_set& set, int max_wait_ms) override;
    // Ends the wait for the status frame once it has come or timed out; every pass.
    void serve_descriptors(const base::poll_set& set) override;

private:
    // Subscribes to line states and publishes the resync that asks for them.
    void take_line_states();

    std::string m_port;
    std::function<long long()> m_steady_ms;
    // While the link waits for the status frame: when that wait ends, and the count of
    // frames the interface had sent before the request.
    std::optional<long long> m_status_deadline;
    unsigned long m_frames_before_request = 0;
};
