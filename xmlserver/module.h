// webrin's top-level object: the bus module "XML Interface" and the XML server in one.
// module_main builds it once and it lives for the whole run; it owns the router's links
// and, through the server, the clients. Like every daemon it runs one loop: the bus loop,
// whose pass also serves the listening socket and the clients (after the bus link) and
// the server's one-second timer. The router's own tick is never used. The bus handlers
// pass status messages to the server, which turns them into documents for the clients.
// A lost bus link raises out of the pass and ends the loop.
#pragma once

#include "messaging/ipc_loop.h"
#include "xmlserver/my_server.h"

#include <string>

class module : public component<ipc_loop>, public my_server {
public:
    module(const address& own, const base::socket_address& where);

    // Subscribes, asks every publisher for its state, then runs the loop until the bus
    // link is lost or a signal ends it.
    void run() override;
    void stop() override;
    // One pass of the loop, waiting at most max_wait (tests drive the loop this way).
    void run_once(const base::interval& max_wait);
    void tick(time_t) override {}

    using component<ipc_loop>::handle;
    // The clock of the documents' times; the loop's own clock only times the unused tick.
    using my_server::set_clock;
    void handle(msg_log_msg& m) override;
    void handle(msg_usb_line_status& m) override;
    void handle(msg_audio_status& m) override;
    void handle(msg_logic_line_status& m) override;
    void handle(msg_logic_system_status& m) override;
    void handle(msg_control_surface_status& m) override;

protected:
    int add_descriptors(base::poll_set& set, int max_wait_ms) override;
    void serve_descriptors(const base::poll_set& set) override;
};

// The directories webrin expects at start: creates /mnt/cf/ui and clears the stale
// documents under /var/cfg (shell commands; their results are not looked at).
void prepare_directories();
