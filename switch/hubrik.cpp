#include "switch/hubrik.h"

#include "messaging/catalogue.h"
#include "messaging/connection.h"
#include "messaging/logger.h"
#include "switch/peer_uid.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {
system_process_ops g_system_ops;
}

hubrik::hubrik(unsigned instance, const std::string& port, const records& modules, process_ops* ops)
    : component<ipc_loop>(address(MODULE_SWITCH, instance, -1)),
      m_modules(modules),
      m_ops(ops != nullptr ? ops : &g_system_ops) {
    g_log.set_name(own_address().to_string());
    set_period(5000);
    base::socket_address where;
    where.set_address("127.0.0.1", port, true);
    m_listener.stream().open(where);
    m_listener.stream().listen(16);
    // A link that resets between poll() and accept() must not block the whole bus.
    m_listener.stream().blocking(false);
    watch(m_listener.fd(), true, false);
}

void hubrik::on_fd_ready(int fd) {
    if (fd == m_listener.fd()) accept_link();
}

void hubrik::accept_link() {
    // accept4() directly rather than through the stream: its errno decides whether to
    // pause accepting.
    const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) return;
        // One failed accept must not end the whole bus.
        g_log << "Accept failed: " << std::strerror(err);
        g_log.flush(ERROR);
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            m_accept_paused = true;
            watch(m_listener.fd(), false, false);
        }
        return;
    }
    auto sock = std::make_unique<base::sockbuf>(4096);
    sock->stream().attach(fd);
    if (!peer_trusted(fd)) return;  // the sockbuf closes the link
    add_connection(sock.release());
}

bool hubrik::peer_trusted(int fd) {
    uid_t uid = 0;
    if (!tcp_peer_uid(fd, uid)) {
        g_log << "Refused link: its owner is unknown";
        g_log.flush(ERROR);
        return false;
    }
    // Any other user could take over a module's route, have a module killed by
    // unregistering it, or eavesdrop on the whole bus.
    if (uid != ::geteuid() && uid != 0) {
        g_log << "Refused link from uid " << uid;
        g_log.flush(ERROR);
        return false;
    }
    return true;
}

void hubrik::handle(msg_switch_register& m) {
    ipc_loop::handle(m);
    if (m.registering) return;
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
        it = it->second == m.module_address ? m_subscriptions.erase(it) : std::next(it);
    }
}

void hubrik::handle(msg_switch_subscribe& m) {
    if (m.subscribe) {
        g_log << "SUBSCRIBE " << m.type_name;
        g_log.flush(DEBUG);
        // multimap inserts after equal keys, so subscribers of a type keep their order.
        m_subscriptions.emplace(m.type_name, m.source);
        return;
    }
    g_log << "UNSUBSCRIBE " << m.type_name;
    g_log.flush(DEBUG);
    auto range = m_subscriptions.equal_range(m.type_name);
    for (auto it = range.first; it != range.second;) {
        it = it->second == m.source ? m_subscriptions.erase(it) : std::next(it);
    }
}

bool hubrik::deliver_info(connection*, message* m) {
    // A copy: delivering may log, and a log line is itself an info delivered here.
    std::vector<address> subscribers;
    auto range = m_subscriptions.equal_range(m->type_key());
    for (auto it = range.first; it != range.second; ++it) subscribers.push_back(it->second);
    bool delivered = false;
    for (const address& a : subscribers) {
        try {
            delivered = route(m, a) || delivered;
        } catch (const std::exception&) {
            // The other subscribers still get it.
        }
    }
    return delivered;
}

bool hubrik::default_route(message* m, const address& dest) {
    if (dest.room == own_address().room) return false;
    connection* proxy = find_route(address(MODULE_PROXY, 0, 0));
    if (proxy == nullptr || is_broken(proxy)) return false;
    // Queued only: the loop writes it when the proxy's link is writable.
    proxy->send(*m);
    return true;
}

void hubrik::tick(time_t now) {
    ipc_loop::tick(now);
    if (m_accept_paused) {
        m_accept_paused = false;
        watch(m_listener.fd(), true, false);
    }
    supervise();
}

void hubrik::drop_connection(connection* c) {
    const auto record = m_modules.find(address_of(c));
    if (record != m_modules.end()) record->second.kill(*m_ops);
    ipc_loop::drop_connection(c);
}

void hubrik::supervise() {
    for (auto& [where, module] : m_modules) {
        if (find_route(where) != nullptr) {
            if (module.start_count > 0) --module.start_count;
            continue;
        }
        if (module.pid != -1) module.kill(*m_ops);
        if (module.last_signal == -1) module.start(*m_ops);
    }
}
