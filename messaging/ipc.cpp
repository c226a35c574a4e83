/*
 * Routes each message a daemon makes or receives, and keeps its links. Received frames enter
 * through service_connection, which decodes them, spends one unit of ttl and hands each one to
 * deliver. deliver, which send also uses, copies the message to eavesdroppers and then sends
 * requests to their destination or to every link, and infos to the own handlers or to the switch.
 * route chooses the own handlers, a registered link or the default route, and transmit frames the
 * payload, reusing one encoding per outermost delivery. A failed write only marks a link broken;
 * dropping it later unregisters its addresses and may raise to end the daemon.
 */
#include "messaging/ipc.h"

#include "base/except.h"
#include "base/socket.h"
#include "messaging/catalogue.h"
#include "messaging/connection.h"
#include "messaging/logger.h"

#include <cstdlib>
#include <memory>

ipc* ipc::ipc_obj = nullptr;
bool ipc::broadcast_log = true;

namespace {

// Marks the outermost message being delivered, whose encoding transmit() may reuse; a
// nested delivery (a log line made on the way) encodes its own message afresh.
class encoding_scope {
public:
    // Only the scope that finds the slot empty owns it. A nested delivery, such as a log line
    // published while a handler runs, leaves the outer message's slot and cached payload alone,
    // and payload_of then encodes the nested message into scratch.
    encoding_scope(const message*& slot, bool& valid, const message* m) : m_slot(slot), m_valid(valid) {
        m_owner = m_slot == nullptr;
        if (m_owner) {
            m_slot = m;
            m_valid = false;
        }
    }
    ~encoding_scope() {
        if (m_owner) {
            m_slot = nullptr;
            m_valid = false;
        }
    }

private:
    const message*& m_slot;
    bool& m_valid;
    bool m_owner;
};

class batch_scope {
public:
    // While the depth is above zero, transmit only records links in m_unflushed; the destructor
    // undoes the count even when a read raises.
    explicit batch_scope(int& depth) : m_depth(depth) { ++m_depth; }
    ~batch_scope() { --m_depth; }

private:
    int& m_depth;
};

// Restores the current source when a delivery ends, also one nested inside another.
class source_scope {
public:
    source_scope(connection*& slot, connection* from) : m_slot(slot), m_saved(slot) { m_slot = from; }
    ~source_scope() { m_slot = m_saved; }

private:
    connection*& m_slot;
    connection* m_saved;
};

}  // namespace

// m_walk starts at the end, so next_connection yields null until first_connection is called. The
// logger's publisher turns every flushed line into a publish_log call.
ipc::ipc(const address& own, int period_ms) : m_period(period_ms), m_own(own) {
    m_walk = m_connections.end();
    ipc_obj = this;
    g_log.set_publisher([this](int level, const std::string& ident, const std::string& time, const std::string& text) {
        publish_log(level, ident, time, text);
    });
}

ipc::~ipc() {
    if (ipc_obj == this) {
        ipc_obj = nullptr;
        g_log.set_publisher(nullptr);
    }
    for (auto& entry : m_connections) delete entry.second;
}

void ipc::publish_log(int level, const std::string& ident, const std::string& time, const std::string& text) {
    // With broadcast_log false, lines stay local; otherwise each becomes a msg_log_msg sent as an
    // info under the own address, and send_info takes ownership of it.
    if (!broadcast_log) return;
    auto m = std::make_unique<msg_log_msg>();
    m->level = level;
    m->ident = ident;
    m->time = time;
    m->text = text;
    send_info(m.release());
}

connection* ipc::add_connection(base::sockbuf* sock) {
    std::unique_ptr<base::sockbuf> owned(sock);
    if (sock->fd() < 0) {
        g_log << "Refusing link on descriptor " << sock->fd();
        g_log.flush(ERROR);
        return nullptr;
    }
    try {
        sock->stream().blocking(false);
    } catch (const std::exception& e) {
        g_log << "Cannot add link: " << e.what();
        g_log.flush(ERROR);
        return nullptr;
    }
    connection* c = new connection(owned.release());
    connection*& slot = m_connections[c->fd()];
    delete slot;
    slot = c;
    return c;
}

void ipc::connect(const std::string& port, const std::string& host, const address& peer) {
    std::string host_text = host;
    if (host_text.empty()) {
        const char* env = std::getenv("HOST");
        host_text = env != nullptr ? env : "127.0.0.1";
    }
    auto sock = std::make_unique<base::sockbuf>(4096);
    base::socket_address where;
    where.set_address(host_text, port, true);
    sock->stream().open(where);
    sock->stream().connect();
    connection* c = add_connection(sock.release());
    if (c == nullptr) throw base::except("cannot add the link to " + host_text + ":" + port);
    // The route is stored before the registration is sent, so find_route(peer) already yields this
    // link.
    m_routes[peer] = c;

    msg_switch_register reg;
    reg.source = m_own;
    reg.dest = peer;
    reg.module_address = m_own;
    reg.registering = true;
    send(&reg);
}

bool ipc::send(message* m) { return deliver(nullptr, m); }

void ipc::send_and_delete(message* m) {
    std::unique_ptr<message> owned(m);
    send(m);
}

void ipc::send_info(msg_info* m) {
    m->source = m_own;
    send_and_delete(m);
}

void ipc::send_request(msg_request* m, const address& dest) {
    m->dest = dest;
    m->source = m_own;
    send_and_delete(m);
}

void ipc::subscribe(const std::string& type_name, bool on) {
    auto m = std::make_unique<msg_switch_subscribe>();
    m->type_name = type_name;
    m->subscribe = on;
    send_request(m.release(), address(MODULE_SWITCH, 0, -1));
}

// Example: an info fanned out to ten links is encoded by the first transmit and reused by the
// other nine. A message that is not the outermost one is encoded anew into scratch, which must
// outlive the returned reference.
const std::string& ipc::payload_of(const message& m, std::string& scratch) {
    if (m_encoded.m != &m) {
        scratch = encode_message(m);
        return scratch;
    }
    if (!m_encoded.valid) {
        m_encoded.payload = encode_message(m);
        m_encoded.valid = true;
    }
    return m_encoded.payload;
}

void ipc::transmit(connection* c, message* m) {
    if (is_broken(c)) return;
    try {
        std::string scratch;
        c->send_payload(payload_of(*m, scratch));  // encodes only: a failure here is the message's, not the link's
    } catch (const std::exception& e) {
        g_log << "Cannot send " << m->class_name() << ": " << e.what();
        g_log.flush(ERROR);
        return;
    }
    // Inside a read's batch the write is deferred; the set holds each link once, however many
    // frames it gets.
    if (m_batching > 0) {
        m_unflushed.insert(c);
        return;
    }
    flush_link(c);
}

void ipc::flush_link(connection* c) {
    if (is_broken(c)) return;
    try {
        c->flush();
    } catch (const std::exception& e) {
        // Dropped at the next known point of the pass, never in the middle of a delivery.
        g_log << "Transmit to " << address_of(c).to_string() << " failed: " << e.what();
        // The error is not rethrown: callers go on delivering, and is_broken keeps further frames
        // off this link.
        m_broken.insert(c);
        g_log.flush(DEBUG);
    }
}

void ipc::flush_unflushed() {
    while (!m_unflushed.empty()) {
        connection* c = *m_unflushed.begin();
        m_unflushed.erase(m_unflushed.begin());
        flush_link(c);
    }
}

void ipc::tick(time_t) {}

bool ipc::route(message* m, const address& a) {
    if (a == m_own) {
        // A handler may change the message: later links get it encoded afresh.
        if (m_encoded.m == m) m_encoded.valid = false;
        m->accept(*this);
        return true;
    }
    if (connection* c = find_route(a)) {
        transmit(c, m);
        return true;
    }
    if (default_route(m, a)) return true;
    // A log message with no route returns quietly, because logging that failure would publish yet
    // another log message.
    if (dynamic_cast<msg_log_msg*>(m) != nullptr) return false;
    g_log << "Destination unreachable: " << a.to_string() << ", message " << m->class_name();
    g_log.flush(DEBUG);
    return false;
}

// The switch of the own room is the default route for every unknown destination; the destination
// argument is ignored.
bool ipc::default_route(message* m, const address&) {
    connection* c = find_route(address(MODULE_SWITCH, 0, m_own.room));
    if (c == nullptr) return false;
    transmit(c, m);
    return true;
}

void ipc::copy_to_eavesdroppers(message* m, const address* except_dest) {
    // A copy of the set: a handler run by route() may change it.
    const std::set<address> listeners = m_eavesdroppers;
    for (const address& e : listeners) {
        // The destination is skipped because deliver_request sends it the message anyway.
        if (except_dest != nullptr && e == *except_dest) continue;
        try {
            route(m, e);
        } catch (const std::exception&) {
        }
    }
}

bool ipc::deliver(connection* from, message* m) {
    source_scope scope(m_current_source, from);
    encoding_scope encoding(m_encoded.m, m_encoded.valid, m);
    if (auto* request = dynamic_cast<msg_request*>(m)) {
        if (request->dest.type != MODULE_ALL) {
            copy_to_eavesdroppers(m, &request->dest);
            return deliver_request(from, request);
        }
        broadcast(from, m);
        return route(m, m_own);
    }
    copy_to_eavesdroppers(m, nullptr);
    return deliver_info(from, m);
}

bool ipc::deliver_request(connection*, msg_request* m) { return route(m, m->dest); }

bool ipc::deliver_info(connection* from, message* m) {
    // A received info goes to the own handlers; one made here goes to the switch of its source's
    // room.
    if (from != nullptr) return route(m, m_own);
    return route(m, address(MODULE_SWITCH, 0, m->source.room));
}

void ipc::broadcast(connection* from, message* m) {
    const auto* request = dynamic_cast<msg_request*>(m);
    const std::vector<std::pair<address, connection*>> targets(m_routes.begin(), m_routes.end());
    for (const auto& target : targets) {
        if (target.second == from) continue;
        // Room 0 in the destination reaches every room; any other room reaches only the routes
        // registered in it. Example: dest room 3 skips a route in room 2.
        if (request != nullptr && request->dest.room != 0 && target.first.room != request->dest.room) continue;
        try {
            transmit(target.second, m);
        } catch (const std::exception&) {
        }
    }
}

bool ipc::service_connection(connection* c, bool readable) {
    try {
        // When called for writability, only the pending send buffer is written; a raise there
        // drops the link below.
        if (!readable) {
            c->flush();
            return true;
        }
        c->receive();
        // What the frames of this read make is written once they are all delivered: a
        // link then takes one write per read, not one per frame.
        batch_scope batch(m_batching);
        for (;;) {
            std::unique_ptr<message> m;
            try {
                m.reset(c->next_message());
            } catch (const base::bad_class& e) {
                // The frame is gone; the ones behind it are still good.
                g_log << "Unknown message " << e.what();
                g_log.flush(ERROR);
                continue;
            }
            if (!m) break;
            // The ttl is spent before the test: a frame arriving with ttl 4 is handled, and sent
            // on, with 3, and one arriving with 0 is discarded with an ERROR line.
            const uint32_t ttl = m->ttl;
            m->ttl = ttl - 1;
            if (ttl == 0) {
                g_log << "Message time to live expired (" << m->class_name() << ")";
                g_log.flush(ERROR);
                continue;
            }
            deliver(c, m.get());
            if (is_broken(c)) break;
        }
    } catch (const std::exception&) {
        // Links already written to get their frames before the drop. drop_connection may rethrow,
        // which ends this call with the original exception.
        flush_unflushed();
        drop_connection(c);
        return false;
    }
    flush_unflushed();
    return true;
}

void ipc::drop_broken_connections() {
    while (!m_broken.empty()) {
        connection* c = *m_broken.begin();
        // Raising and catching here makes drop_connection run inside a handler, so if it rethrows,
        // the caller sees this "broken" error. forget_connection erases c from m_broken, which
        // ends the loop.
        try {
            throw base::except("link to " + address_of(c).to_string() + " broken");
        } catch (const std::exception&) {
            drop_connection(c);
        }
    }
}

void ipc::forget_connection(connection* c) {
    // Moving m_walk past c first keeps a walk over the links valid after the erase.
    if (m_walk != m_connections.end() && m_walk->second == c) ++m_walk;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->second == c) {
            m_connections.erase(it);
            break;
        }
    }
    std::vector<address> gone;
    for (const auto& r : m_routes) {
        if (r.second == c) gone.push_back(r.first);
    }
    // Each address routed over c is unregistered through handle(), which also ends its
    // eavesdropping and logs the loss.
    for (const address& a : gone) {
        msg_switch_register unregister;
        unregister.module_address = a;
        unregister.registering = false;
        handle(unregister);
    }
    m_broken.erase(c);
    m_unflushed.erase(c);
    delete c;
}

void ipc::drop_connection(connection* c) {
    forget_connection(c);
    if (on_disconnect()) {
        if (std::current_exception()) throw;
        throw base::except("link dropped");
    }
}

connection* ipc::find_route(const address& a) const {
    const auto it = m_routes.find(a);
    return it == m_routes.end() ? nullptr : it->second;
}

connection* ipc::find_connection(int fd) const {
    const auto it = m_connections.find(fd);
    return it == m_connections.end() ? nullptr : it->second;
}

address ipc::address_of(connection* c) const {
    for (const auto& r : m_routes) {
        if (r.second == c) return r.first;
    }
    address none;
    none.type = 0;
    none.number = 4294967295u;
    none.room = -1;
    return none;
}

std::vector<address> ipc::route_addresses() const {
    std::vector<address> all;
    for (const auto& r : m_routes) all.push_back(r.first);
    return all;
}

connection* ipc::first_connection() {
    m_walk = m_connections.begin();
    return next_connection();
}

connection* ipc::next_connection() {
    if (m_walk == m_connections.end()) return nullptr;
    connection* c = m_walk->second;
    ++m_walk;
    return c;
}

void ipc::handle(msg_switch_register& m) {
    if (m.registering) {
        // A registration made here has no source link and is ignored; a received one maps the
        // address to the link it came over and replaces any earlier mapping.
        if (m_current_source == nullptr) return;
        m_routes[m.module_address] = m_current_source;
        g_log << "Registering module " << m.module_address.to_string();
        g_log.flush(INFO);
        return;
    }
    m_eavesdroppers.erase(m.module_address);
    m_routes.erase(m.module_address);
    g_log << "Lost connection to " << m.module_address.to_string();
    g_log.flush(ERROR);
}

void ipc::handle(msg_switch_eavesdrop& m) {
    g_log << "EAVESDROP " << m.source.to_string();
    g_log.flush(DEBUG);
    if (m.begin) {
        m_eavesdroppers.insert(m.source);
    } else {
        m_eavesdroppers.erase(m.source);
    }
}

void ipc::handle(msg_log_level& m) { g_log.set_threshold(m.level); }
