// The switch: the hub of the bus and the supervisor of the module programs.
//
// One `hubrik` lives in the hubrik program, built by its body and destroyed when the loop
// ends. It owns the listening socket (127.0.0.1 only) and, through the router, one link
// per module; it keeps the subscriptions (ABI type name -> subscriber address, in the
// order they came, duplicates allowed), delivers every info to the subscribers of its
// type, sends traffic for other rooms to the proxy, and on every tick starts, kills and
// restarts the modules whose records its options made. It accepts links only from
// processes of its own user or root. Process operations go through a `process_ops`,
// which the caller keeps alive (null means the real ones).
#pragma once

#include "base/socket.h"
#include "messaging/ipc_loop.h"
#include "switch/module_process.h"

#include <ctime>
#include <map>
#include <string>

class hubrik : public component<ipc_loop> {
public:
    using records = std::map<address, module_process>;
    using subscription_map = std::multimap<std::string, address>;

    // Binds the port on 127.0.0.1 and listens; raises when it cannot.
    hubrik(unsigned instance, const std::string& port, const records& modules, process_ops* ops = nullptr);

    using component<ipc_loop>::handle;
    void handle(msg_switch_register& m) override;
    void handle(msg_switch_subscribe& m) override;
    void tick(time_t now) override;
    void drop_connection(connection* c) override;
    // Losing a module's link never ends the switch.
    bool on_disconnect() override { return false; }
    bool deliver_info(connection* from, message* m) override;
    bool default_route(message* m, const address& dest) override;
    void on_fd_ready(int fd) override;

    // One round of supervision over every record, in address order.
    virtual void supervise();

    const records& modules() const { return m_modules; }
    const subscription_map& subscriptions() const { return m_subscriptions; }
    int listening_fd() const { return m_listener.fd(); }

private:
    void accept_link();
    // True for a peer of the switch's own user id, or root.
    bool peer_trusted(int fd);

    base::sockbuf m_listener{4096};
    records m_modules;
    subscription_map m_subscriptions;
    process_ops* m_ops;
    // Set when accept() ran out of descriptors: the listener is left out of the wait
    // until the next tick, or the loop would spin on the waiting connection.
    bool m_accept_paused = false;
};
