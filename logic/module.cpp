// Start-up, configuration, the system status and the handlers that act on the whole unit.
#include "logic/module.h"

#include "base/interval.h"
#include "messaging/logger.h"
#include "messaging/names.h"

#include <cstdio>
#include <cstdlib>
#include <string>

module::module(const address& own)
    : component<ipc_loop>(own),
      m_now([] { return ::time(nullptr); }),
      m_steady_ms(base::monotonic_ms) {}

module::~module() = default;

std::unique_ptr<cluster_seam> module::create_cluster_link(int cluster_id) {
    return make_cluster_link(*this, cluster_id);
}

void module::start() {
    // Clustering, and the link to the peers when it is on.
    bool clustering = false;
    if (const char* text = std::getenv("CONFIG_CLUSTERING")) clustering = std::strtol(text, nullptr, 10) != 0;
    if (clustering) {
        g_log << "Clustering Enabled";
        g_log.flush(INFO);
        int cluster_id = 0;
        if (const char* text = std::getenv("CONFIG_CLUSTER_ID")) cluster_id = static_cast<int>(std::strtol(text, nullptr, 10));
        m_cluster_link = create_cluster_link(cluster_id);
        // A link without a socket is never watched.
        if (m_cluster_link && m_cluster_link->socket() >= 0) watch(m_cluster_link->socket(), true, false);
    } else {
        g_log << "Clustering Not Enabled";
        g_log.flush(INFO);
    }

    // The lines. With clustering a line waits for the hardware to install it. Without,
    // nobody else can hold a line, but the hardware may: a call may have outlived the
    // previous run. So the line is not published, and tells the hardware nothing, until
    // its first report places it (or the wait ends and it starts idle).
    for (int id = 0; id < kLines; ++id) {
        m_lines.push_back(std::make_unique<line_state>(*this, id));
        if (!clustering) m_lines.back()->awaiting_report = true;
        const std::string key = "CONFIG_LINE" + std::to_string(id + 1);
        long mode = 0;
        if (const char* text = std::getenv(key.c_str())) mode = std::strtol(text, nullptr, 10);
        m_lines.back()->set_mode(mode >= 0 && mode <= 4 ? static_cast<int>(mode) : 0);
    }

    if (!clustering) m_report_deadline = m_steady_ms() + kFirstReportWaitMs;

    // Count the installed lines (waiting lines count, so the count stays 12 meanwhile),
    // take the own address for the status and tick every half second.
    recount_lines();
    source = own_address();
    set_period(kPeriodMs);

    // Subscribe to the requests, the hardware, audio and surface reports, and resyncs.
    subscribe(::type_key<msg_control_change_line_state>());
    subscribe(::type_key<msg_control_change_line_flags>());
    subscribe(::type_key<msg_control_change_global_state>());
    subscribe(::type_key<msg_usb_line_status>());
    subscribe(::type_key<msg_usb_dipswitch>());
    subscribe(::type_key<msg_audio_status>());
    subscribe(::type_key<msg_control_surface_status>());
    subscribe(::type_key<msg_switch_resync>());

    // Ask every publisher for its state (the gateway answers with every line's report),
    // then publish this module's own.
    send_info(new msg_switch_resync);
    publish_system_status(true);
}

void module::run() {
    start();
    ipc_loop::run();
}

void module::publish_system_status(bool with_lines) {
    msg_logic_system_status copy(*this);
    copy.source = own_address();
    send(&copy);
    if (with_lines)
        for (auto& line : m_lines) line->publish();
}

void module::handle(msg_switch_resync& m) {
    if (m.source == gateway_address()) restart_offline_counts();
    publish_system_status(true);
    if (m_cluster_link) m_cluster_link->publish_peer_list();
}

void module::handle(msg_control_change_global_state& m) {
    switch (m.state) {
        case GLOBAL_AUTO_ATTENDANT:
            aa_enabled = m.enabled;
            if (!aa_enabled) {
                for (auto& line : m_lines) {
                    if (line->state == STATE_AUTO_ATTENDANT) {
                        line->drop();
                        line->publish();
                    }
                }
            }
            break;
        case GLOBAL_AUX_1: aux_0 = m.enabled; break;
        case GLOBAL_AUX_2: aux_1 = m.enabled; break;
        default: break;
    }
    publish_system_status(false);
}

void module::handle(msg_usb_dipswitch& m) {
    if (m.dipswitch < 0 || m.dipswitch > 7) return;
    const bool first_report = !dip_switch_known(m.dipswitch);
    const bool changed = dip_switch(m.dipswitch) != m.enabled;
    set_dip_switch(m.dipswitch, m.enabled);
    // The far-end rule could not judge the calls found before its switch was known, and
    // no later report of such a call comes if nothing on the line changes.
    if (first_report && m.dipswitch == kFarEndDisconnectSwitch)
        for (auto& line : m_lines) line->settle_found_call();
    // Everyone, this module included, republishes with the new switch in force.
    if (changed) send_info(new msg_switch_resync);
}

void module::tick(time_t) {
    settle_unreported_lines();
    if (m_cluster_link) m_cluster_link->tick();
}

void module::settle_unreported_lines() {
    if (!m_report_deadline || m_steady_ms() < *m_report_deadline) return;
    m_report_deadline.reset();
    m_report_wait_over = true;
    for (auto& line : m_lines)
        if (line->awaiting_report) line->start_unreported();
    // If no audio module has spoken, nothing plays to a call found on the auto attendant.
    if (!may_play_unowned_message()) end_unowned_attendant_calls();
}

int module::add_descriptors(base::poll_set&, int max_wait_ms) {
    return m_report_deadline ? wait_until(*m_report_deadline, m_steady_ms(), max_wait_ms) : max_wait_ms;
}

void module::on_fd_ready(int fd) {
    if (m_cluster_link && fd >= 0 && fd == m_cluster_link->socket()) m_cluster_link->receive();
}

void module::notify_shared_line(int line_id, int event, int state) {
    if (line_state* line = line_at(line_id)) line->notify_shared_line(event, state);
}

bool module::is_shared_line(int line_id) const {
    const line_state* line = line_at(line_id);
    return line && line->is_shared();
}

void module::give_up_shared_line(int line_id) {
    if (line_state* line = line_at(line_id)) {
        line->set_state(STATE_IDLE);
        line->publish();
    }
}

void module::publish_peers(const std::vector<int>& peers) {
    auto* m = new msg_logic_peer_list;
    m->peers = peers;
    send_info(m);
}

void module::request_lock(int line_id, int kind) {
    if (m_cluster_link) m_cluster_link->request_lock(line_id, kind);
}

void module::report_shared_line(int line_id, bool keep, int state) {
    if (m_cluster_link) m_cluster_link->publish_line_state(line_id, keep, state);
}
