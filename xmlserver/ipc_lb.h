// The router carried inside a server loop. webrin runs the foundation library's client
// loop instead of ipc_loop, so its bus link becomes one of that loop's external
// descriptors: watched for reading always and for writing exactly while the link has
// unsent bytes, serviced with ipc::service_connection when ready, and links that broke
// while sending are dropped at the end of every pass. The object is both the router and
// the server (the module derives from it); it lives for the whole program.
//
// A lost bus link raises out of ext_activity() or end_of_pass(), which ends the loop.
#pragma once

#include "messaging/connection.h"
#include "messaging/ipc.h"

template <class Server>
class ipc_lb : public ipc, public Server {
public:
    // The period has no effect here: the loop's only timer is the server's own.
    ipc_lb(const address& own, const base::socket_address& where) : ipc(own, 5000), Server(where) {}

    ~ipc_lb() override {
        for (connection* c = first_connection(); c != nullptr; c = next_connection()) this->remove_external(c->fd());
    }

    connection* add_connection(base::sockbuf* sock) override {
        connection* c = ipc::add_connection(sock);
        if (c != nullptr) update_interest(c);
        return c;
    }

    // Queues the frame and writes what the socket takes now; the rest waits for writable.
    void transmit(connection* c, message* m) override {
        ipc::transmit(c, m);
        update_interest(c);
    }

    void drop_connection(connection* c) override {
        this->remove_external(c->fd());
        ipc::drop_connection(c);
    }

    virtual void update_interest(connection* c) { this->add_external(c->fd(), true, c->wants_write(), false); }

    void ext_activity(int fd, bool readable, bool writable) override {
        if (readable) service(fd, true);
        if (writable) service(fd, false);
    }

    void end_of_pass() override { drop_broken_connections(); }

private:
    void service(int fd, bool readable) {
        connection* c = find_connection(fd);
        if (c == nullptr) {
            this->remove_external(fd);
            return;
        }
        if (service_connection(c, readable)) update_interest(c);
    }
};
