// The router of a daemon.
//
// `ipc` owns the daemon's links (keyed by socket descriptor), knows which address is
// reached over which link, and decides for every message, made here or received, where
// it goes: to the daemon's own handlers, over a link, to the switch as the default route,
// to every link, and in copies to eavesdroppers. In a module the only link is the one to
// the switch; in the switch there is one link per module.
//
// Ownership: the router owns its connections. send() leaves the message with the caller;
// send_info(), send_request() and send_and_delete() take it. A link whose transmit fails
// is marked broken and dropped at the next call of drop_broken_connections(), never in the
// middle of a delivery; nothing is written to it meanwhile.
//
// Fan-out is cheap: a message delivered to many links is encoded once, and each link adds
// only its frame header and sequence number. Frames made while the frames of one read are
// delivered are flushed together once that read is done.
#pragma once

#include "messaging/address.h"
#include "messaging/dispatch.h"

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace base {
class sockbuf;
}
class connection;
class message;
class msg_info;
class msg_request;

class ipc : public dispatch {
public:
    ipc(const address& own, int period_ms);
    ~ipc() override;
    ipc(const ipc&) = delete;
    ipc& operator=(const ipc&) = delete;

    // The process's router, for the logger; null while there is none.
    static ipc* ipc_obj;
    static bool broadcast_log;

    // Puts the socket into non-blocking mode and takes it over as a link. Returns null,
    // storing nothing and deleting the socket, when that fails (with an ERROR line).
    virtual connection* add_connection(base::sockbuf* sock);
    virtual bool send(message* m);
    virtual void send_and_delete(message* m);
    virtual void set_period(int ms) { m_period = ms; }
    virtual void load_config() {}
    virtual void transmit(connection* c, message* m);
    virtual void tick(time_t now);
    virtual void drop_connection(connection* c);
    // True: losing a link ends the daemon.
    virtual bool on_disconnect() { return true; }
    virtual bool deliver(connection* from, message* m);
    virtual bool deliver_info(connection* from, message* m);
    virtual bool deliver_request(connection* from, msg_request* m);
    virtual void broadcast(connection* from, message* m);
    virtual bool default_route(message* m, const address& a);

    // Connects to the peer (the switch) and registers the own address with it.
    // An empty host means $HOST, else "127.0.0.1". Raises when the link cannot be made.
    void connect(const std::string& port, const std::string& host, const address& peer);

    void send_info(msg_info* m);
    void send_request(msg_request* m, const address& dest);
    // Asks the switch for (or to stop) the infos whose key is type_name ("21msg_...").
    void subscribe(const std::string& type_name, bool on = true);

    bool route(message* m, const address& a);
    // Reads (readable) or flushes the link. False when the link was dropped.
    bool service_connection(connection* c, bool readable);
    // Drops the links whose transmit failed since the last call.
    void drop_broken_connections();

    connection* find_route(const address& a) const;
    connection* find_connection(int fd) const;
    address address_of(connection* c) const;
    std::vector<address> route_addresses() const;
    // Walks the links; the position moves on before the current one is returned, so the
    // caller may drop it.
    connection* first_connection();
    connection* next_connection();

    const address& own_address() const { return m_own; }
    int period() const { return m_period; }
    connection* current_source() const { return m_current_source; }
    const std::set<address>& eavesdroppers() const { return m_eavesdroppers; }

    void handle(msg_switch_register& m) override;
    void handle(msg_switch_eavesdrop& m) override;
    void handle(msg_log_level& m) override;

protected:
    // Drops one link now; used by drop_connection() overrides and the loop.
    void forget_connection(connection* c);
    bool is_broken(connection* c) const { return m_broken.count(c) != 0; }

private:
    void publish_log(int level, const std::string& ident, const std::string& time, const std::string& text);
    void copy_to_eavesdroppers(message* m, const address* except_dest);

    // The payload of the message being delivered, encoded once for all its links: a
    // fan-out to many subscribers then costs each link only its header and sequence.
    struct encoded_payload {
        const message* m = nullptr;
        bool valid = false;
        std::string payload;
    };
    // The reused encoding for the delivered message, else a fresh one kept in scratch.
    const std::string& payload_of(const message& m, std::string& scratch);
    // Writes what the socket takes now; a failure marks the link broken.
    void flush_link(connection* c);
    void flush_unflushed();

    int m_period;
    address m_own;
    encoded_payload m_encoded;
    std::map<int, connection*> m_connections;
    std::map<int, connection*>::iterator m_walk;
    connection* m_current_source = nullptr;
    std::map<address, connection*> m_routes;
    std::set<address> m_eavesdroppers;
    std::set<connection*> m_broken;
    // Links written to while the frames of one read were delivered, flushed after them.
    int m_batching = 0;
    std::set<connection*> m_unflushed;
};
