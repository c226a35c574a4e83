/*
 * Runs the gateway's loop: it opens both devices, links to the switch and passes bus messages to
 * the surface link and the telephone interface. Each link goes through on_disconnect, which
 * subscribes to the messages that do not drive lines, notes the frame count and asks for status.
 * add_descriptors and serve_descriptors then wait until a new frame has been processed or the
 * deadline passes. take_line_states then completes the link.
 */
#include "gateway/module.h"

#include "base/interval.h"
#include "messaging/logger.h"

module::module(const address& own, std::string port, const std::string& surface_path, const std::string& telco_path)
    : component<ipc_loop>(own),
      serial(surface_path, *this),
      telco(telco_path, *this),
      m_port(std::move(port)),
      m_steady_ms(base::monotonic_ms) {}

void module::start() {
    // The status request of the first link needs the interface open.
    watch(serial.open_device(), true, false);
    watch(telco.open_device(), true, false);
    set_period(kPeriodMs);
    // The first link uses the same path as a reconnect; its false result is ignored here.
    on_disconnect();
}

bool module::on_disconnect() {
    m_status_deadline.reset();
    try {
        connect(m_port, "", address(MODULE_SWITCH, 0, -1));
        subscribe(::type_key<msg_control_dial_dtmf>());
        subscribe(::type_key<msg_control_audio_route>());
        subscribe(::type_key<msg_switch_resync>());
    } catch (const std::exception& e) {
        g_log << e.what();
        g_log.flush(ERROR);
        return false;
    }
    // Line states wait until the line logic has what the interface holds.
    m_frames_before_request = telco.frames_processed();
    m_status_deadline = m_steady_ms() + kStatusWaitMs;
    telco.request_status();
    return false;
}

void module::tick(time_t) {
    // An empty route list means the link is down. Each 5-second tick retries, and a failed try
    // leaves no deadline pending.
    if (route_addresses().empty()) on_disconnect();
}

void module::on_fd_ready(int fd) {
    if (fd == telco.descriptor()) {
        telco.read_device();
    } else if (fd == serial.descriptor()) {
        serial.read_device();
    }
}

int module::add_descriptors(base::poll_set&, int max_wait_ms) {
    // While a status wait is pending, the loop's wait is bounded by the deadline; otherwise the
    // period's wait stands.
    return m_status_deadline ? wait_until(*m_status_deadline, m_steady_ms(), max_wait_ms) : max_wait_ms;
}

void module::serve_descriptors(const base::poll_set&) {
    if (!m_status_deadline) return;
    if (telco.frames_processed() != m_frames_before_request) {
        take_line_states();
    } else if (m_steady_ms() >= *m_status_deadline) {
        g_log << "The telephone interface gave no status in " << kStatusWaitMs
              << " ms: taking line states without it";
        g_log.flush(WARN);
        take_line_states();
    }
}

void module::take_line_states() {
    // Clearing the deadline first stops serve_descriptors from calling this again for the same
    // link.
    m_status_deadline.reset();
    subscribe(::type_key<msg_logic_line_status>());
    send_info(new msg_switch_resync);
}

// Any resync from the bus asks the interface for a fresh status frame.
void module::handle(msg_switch_resync&) { telco.request_status(); }
void module::handle(msg_usb_send_packet& m) { serial.send_packet(m); }
void module::handle(msg_logic_line_status& m) { telco.set_line_state(m); }
void module::handle(msg_control_dial_dtmf& m) { telco.queue_dtmf(m); }
void module::handle(msg_control_audio_route& m) { telco.set_audio_route(m); }
