// The hardware gateway (porvik): the one process that touches the unit's hardware.
//
// `module` is the daemon's loop (component<ipc_loop>) at USB #n. It owns the two device
// endpoints, the control-surface link and the telephone interface, watches their
// descriptors in the loop, and hands them the bus messages meant for the hardware. Unlike
// every other module it outlives its link to the switch: it reconnects at once when the
// link drops and then from its 5-second tick, and keeps serving the devices meanwhile.
//
// module_main builds one module and destroys it when the loop ends; a device error ends
// the process at once with status 255 (see usb_endpoint.h).
#pragma once

#include "gateway/usb_serial.h"
#include "gateway/usb_telco.h"
#include "messaging/catalogue.h"
#include "messaging/ipc_loop.h"

#include <string>

class module : public component<ipc_loop> {
public:
    static constexpr int kPeriodMs = 5000;

    module(const address& own, std::string port);

    // Links to the switch, opens both devices, watches them and runs the loop. Raises
    // when a device cannot be opened.
    void start();

    // Connects to the switch, subscribes and asks for a resync. False in every case: a
    // lost link never ends this module.
    bool on_disconnect() override;
    void tick(time_t now) override;
    void on_fd_ready(int fd) override;

    using component<ipc_loop>::handle;
    void handle(msg_switch_resync& m) override;
    void handle(msg_usb_send_packet& m) override;
    void handle(msg_logic_line_status& m) override;
    void handle(msg_control_dial_dtmf& m) override;
    void handle(msg_control_audio_route& m) override;

    usb_serial serial;
    usb_telco telco;

private:
    std::string m_port;
};
