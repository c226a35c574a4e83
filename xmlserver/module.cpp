#include "xmlserver/module.h"

#include "messaging/catalogue.h"

#include <cstdlib>

module::module(const address& own, const base::socket_address& where) : component(own), my_server(where) {
    // The loop waits for the bus, the clients or the server's timer, whichever comes
    // first; the period only bounds a wait when no timer is set.
    set_period(3600 * 1000);
}

void module::run() {
    subscribe(type_key<msg_control_surface_status>());
    subscribe(type_key<msg_logic_line_status>());
    subscribe(type_key<msg_logic_system_status>());
    subscribe(type_key<msg_usb_line_status>());
    subscribe(type_key<msg_audio_status>());
    subscribe(type_key<msg_log_msg>());
    send_info(new msg_switch_resync);
    ipc_loop::run();
}

void module::stop() { ipc_loop::stop(); }

void module::run_once(const base::interval& max_wait) {
    ipc_loop::run_once(static_cast<int>(max_wait.seconds() * 1000.0 + 0.5));
}

int module::add_descriptors(base::poll_set& set, int max_wait_ms) { return prepare(set, max_wait_ms); }

// Runs on every pass, after the links: the server's timer and reaping need no
// descriptor to be ready.
void module::serve_descriptors(const base::poll_set& set) {
    serve(set);
    finish_pass();
}

// Log lines of other modules are of no interest to clients.
void module::handle(msg_log_msg&) {}

void module::handle(msg_usb_line_status& m) { update_line_status_hw(m); }

void module::handle(msg_audio_status& m) { send_audio_status(m); }

void module::handle(msg_logic_line_status& m) { update_line_status(m); }

void module::handle(msg_logic_system_status& m) { update_system_status(m); }

void module::handle(msg_control_surface_status& m) { update_surface_status(m); }

void prepare_directories() {
    int ignored = std::system("mkdir -p /mnt/cf/ui");
    ignored = std::system("rm /var/cfg/*.xml /mnt/cf/ui");
    (void)ignored;
}
