#include "gateway/module.h"

#include "messaging/logger.h"

module::module(const address& own, std::string port)
    : component<ipc_loop>(own),
      serial("/dev/surface0", *this),
      telco("/dev/telco0", *this),
      m_port(std::move(port)) {}

void module::start() {
    on_disconnect();
    watch(serial.open_device(), true, false);
    watch(telco.open_device(), true, false);
    set_period(kPeriodMs);
}

bool module::on_disconnect() {
    try {
        connect(m_port, "", address(MODULE_SWITCH, 0, -1));
        subscribe(::type_key<msg_logic_line_status>());
        subscribe(::type_key<msg_control_dial_dtmf>());
        subscribe(::type_key<msg_control_audio_route>());
        subscribe(::type_key<msg_switch_resync>());
        send_info(new msg_switch_resync);
    } catch (const std::exception& e) {
        g_log << e.what();
        g_log.flush(ERROR);
    }
    return false;
}

void module::tick(time_t) {
    if (route_addresses().empty()) on_disconnect();
}

void module::on_fd_ready(int fd) {
    if (fd == telco.descriptor()) {
        telco.read_device();
    } else if (fd == serial.descriptor()) {
        serial.read_device();
    }
}

void module::handle(msg_switch_resync&) { telco.request_status(); }
void module::handle(msg_usb_send_packet& m) { serial.send_packet(m); }
void module::handle(msg_logic_line_status& m) { telco.set_line_state(m); }
void module::handle(msg_control_dial_dtmf& m) { telco.queue_dtmf(m); }
void module::handle(msg_control_audio_route& m) { telco.set_audio_route(m); }
