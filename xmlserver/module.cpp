#include "xmlserver/module.h"

#include "messaging/catalogue.h"

#include <cstdlib>

module::module(const address& own, const base::socket_address& where) : component(own, where) {}

void module::run() {
    subscribe(type_key<msg_control_surface_status>());
    subscribe(type_key<msg_logic_line_status>());
    subscribe(type_key<msg_logic_system_status>());
    subscribe(type_key<msg_usb_line_status>());
    subscribe(type_key<msg_audio_status>());
    subscribe(type_key<msg_log_msg>());
    send_info(new msg_switch_resync);
    my_server::run();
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
