// webrin's top-level object: the bus module "XML Interface" and the XML server in one.
// module_main builds it once and it lives for the whole run; it owns the router's links
// and, through the server loop, the clients. The bus handlers pass status messages to
// the server, which turns them into documents for the clients.
#pragma once

#include "messaging/ipc_loop.h"
#include "xmlserver/ipc_lb.h"
#include "xmlserver/my_server.h"

#include <string>

class module : public component<ipc_lb<my_server> > {
public:
    module(const address& own, const base::socket_address& where);

    // Subscribes, asks every publisher for its state, then runs the server loop until
    // the bus link is lost.
    void run();

    void handle(msg_log_msg& m) override;
    void handle(msg_usb_line_status& m) override;
    void handle(msg_audio_status& m) override;
    void handle(msg_logic_line_status& m) override;
    void handle(msg_logic_system_status& m) override;
    void handle(msg_control_surface_status& m) override;
};

// The directories webrin expects at start: creates /mnt/cf/ui and clears the stale
// documents under /var/cfg (shell commands; their results are not looked at).
void prepare_directories();
