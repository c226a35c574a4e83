#include "logic/cluster.h"

#include "base/bytes.h"
#include "base/server.h"
#include "messaging/logger.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

uint32_t address_rank(uint32_t addr) {
    unsigned char bytes[4];
    std::memcpy(bytes, &addr, 4);
    return base::get_le32(bytes);
}

double cluster::monotonic_ms() { return base::monotonic_now().microseconds() / 1000.0; }

std::unique_ptr<cluster_seam> make_cluster_link(cluster_host& host, int cluster_id) {
    return std::make_unique<cluster>(host, cluster_id, std::make_unique<cluster_socket>());
}

cluster::cluster(cluster_host& host, int cluster_id, std::unique_ptr<cluster_net> net, clock now)
    : m_host(host),
      m_cluster_id(cluster_id),
      m_net(std::move(net)),
      m_now(std::move(now)),
      m_own_addr(m_net->own_addr()),
      m_broadcast_addr(m_net->broadcast_addr()) {}

// ---- Sending -------------------------------------------------------------------------

void cluster::send(uint32_t to, cluster_packet packet) {
    if (!has_addresses()) return;
    packet.set_cluster_id(m_cluster_id);
    m_net->send_to(to, packet.bytes().data(), packet.bytes().size());
}

void cluster::send_pending(pending_packet& pending, const cluster_packet& packet) {
    pending.bytes = packet.bytes();
    pending.last_sent = m_now();
    pending.waiting.clear();
    for (const auto& [addr, info] : m_peers) pending.waiting.insert(addr);
    broadcast(packet);
}

void cluster::resend(pending_packet& pending, double now) {
    if (pending.waiting.empty() || now - pending.last_sent <= kResendMs) return;
    const cluster_packet packet = cluster_packet::from_bytes(pending.bytes.data());
    for (uint32_t addr : pending.waiting) send(addr, packet);
    pending.last_sent = now;
}

cluster_packet cluster::full_state() const {
    std::array<cluster_packet::line_entry, cluster_packet::kLines> entries;
    for (int i = 0; i < cluster_packet::kLines; ++i) entries[i] = {m_lines[i].lock, m_lines[i].state};
    return cluster_packet::full_state(entries);
}

// ---- Timers --------------------------------------------------------------------------

void cluster::tick() {
    const double now = m_now();
    if (now - m_last_full_state > kFullStateMs) {
        broadcast(full_state());
        m_last_full_state = now;
    }

    std::vector<uint32_t> silent;
    for (auto& [addr, info] : m_peers) {
        if (now - info.last_heard <= kSilentMs) continue;
        if (++info.queries <= kMaxQueries) {
            send(addr, cluster_packet::query());
            info.last_heard = now;
        } else {
            silent.push_back(addr);
        }
    }
    for (uint32_t addr : silent) drop_peer(addr);
    // One list for all of them: strangers that each sent one packet fall silent together,
    // and a list per drop would flood the bus.
    if (!silent.empty()) m_peer_list_due = true;
    if (m_peer_list_due && peer_list_allowed(now)) publish_peer_list();

    for (shared_line& line : m_lines) {
        resend(line.request, now);
        resend(line.report, now);
    }
}

// ---- Peers ---------------------------------------------------------------------------

std::vector<uint32_t> cluster::peers() const {
    std::vector<uint32_t> out;
    for (const auto& [addr, info] : m_peers) out.push_back(addr);
    return out;
}

void cluster::publish_peer_list() {
    const std::vector<uint32_t> addrs = peers();
    m_host.publish_peers(std::vector<int>(addrs.begin(), addrs.end()));
    m_last_peer_list = m_now();
    m_peer_list_due = false;
}

void cluster::publish_peers_changed() {
    // Each list holds every peer: a list per new source of a flood would cost the bus
    // the square of their number.
    m_peer_list_due = true;
    if (peer_list_allowed(m_now())) publish_peer_list();
}

void cluster::note_peer(uint32_t from) {
    auto found = m_peers.find(from);
    if (found == m_peers.end()) {
        m_peers.emplace(from, peer_info{});
        publish_peers_changed();
        found = m_peers.find(from);
    }
    // Every packet shows the peer alive: its silent periods count afresh.
    found->second.last_heard = m_now();
    found->second.queries = 0;
}

void cluster::drop_peer(uint32_t addr) {
    m_peers.erase(addr);
    for (shared_line& line : m_lines) {
        line.request.waiting.erase(addr);
        line.report.waiting.erase(addr);
    }
    for (int i = 0; i < cluster_packet::kLines; ++i) {
        shared_line& line = m_lines[i];
        if (line.lock == PEER_HOLDS && line.owner == addr) {
            // Nobody will ever report or release the line now. Should the peer come back
            // still holding the call, its full state claims the line again.
            line.lock = FREE;
            m_host.notify_shared_line(i, SHARED_HOLDER_GONE, line.state);
            continue;
        }
        if (line.lock != REQUESTING || !line.request.waiting.empty()) continue;
        // Nobody is left to refuse: the lock is ours.
        line.lock = HELD_HERE;
        line.owner = m_own_addr;
        m_host.notify_shared_line(i, SHARED_GRANTED_BY_DROP, line.state);
    }
}

// ---- Receiving -----------------------------------------------------------------------

void cluster::receive() {
    unsigned char buffer[1024];
    uint32_t from = 0;
    const long n = m_net->receive(buffer, sizeof buffer, from);
    if (n < 0) return;
    const size_t length = static_cast<size_t>(n);
    // A datagram longer than the buffer was cut short; it is logged with the size it had.
    if (length > sizeof buffer) {
        if (has_addresses()) warn_ignored(from, "wrong length", length);
        return;
    }
    handle_datagram(buffer, length, from);
}

void cluster::warn_ignored(uint32_t from, const char* why, size_t length) {
    // Anyone on the segment can send these: each kind has its own once-a-second limit,
    // so that a flood of one kind neither fills the log nor hides the others.
    in_addr a{};
    a.s_addr = from;
    g_log << "Ignoring cluster packet from " << inet_ntoa(a) << ": " << why << " (" << length << " bytes)";
    g_log.flush_limited(WARN, std::string("cluster packet: ") + why);
}

void cluster::handle_datagram(const unsigned char* data, size_t length, uint32_t from) {
    if (!has_addresses()) return;
    switch (cluster_packet::check(data, length, m_cluster_id)) {
        case cluster_packet::WRONG_LENGTH: warn_ignored(from, "wrong length", length); return;
        case cluster_packet::BAD_LINE: warn_ignored(from, "no such line", length); return;
        case cluster_packet::FOREIGN_CLUSTER: return;  // another cluster on the same network
        case cluster_packet::ACCEPT: break;
    }
    if (from == m_own_addr) return;  // our own broadcast coming back
    const cluster_packet p = cluster_packet::from_bytes(data);
    note_peer(from);

    switch (p.opcode()) {
        case cluster_packet::FULL_STATE:
            for (int i = 0; i < cluster_packet::kLines; ++i) on_holder_state(from, i, p.entry(i).first, p.entry(i).second);
            break;
        case cluster_packet::QUERY: send(from, full_state()); break;
        case cluster_packet::LOCK_REQUEST: on_lock_request(from, p); break;
        case cluster_packet::LOCK_REPLY: on_lock_reply(from, p); break;
        case cluster_packet::STATE_REPORT:
            on_holder_state(from, p.line(), p.lock(), p.state());
            send(from, cluster_packet::state_ack(p));
            break;
        case cluster_packet::STATE_ACK: on_state_ack(from, p); break;
        default: break;  // unknown opcode: the sender was still heard
    }
}

void cluster::on_state_ack(uint32_t from, const cluster_packet& p) {
    pending_packet& report = m_lines[p.line()].report;
    // The acknowledgement names the report it answers; one for an older report of the
    // line does not stop the resending of the newer one.
    if (p.same_report(cluster_packet::from_bytes(report.bytes.data()))) report.waiting.erase(from);
}

// ---- Locking -------------------------------------------------------------------------

void cluster::request_lock(int line_id, int kind) {
    if (line_id < 0 || line_id >= cluster_packet::kLines) return;
    shared_line& line = m_lines[line_id];
    if (m_peers.empty()) {
        line.lock = HELD_HERE;
        line.owner = m_own_addr;
    } else {
        line.lock = REQUESTING;
        send_pending(line.request, cluster_packet::lock_request(line_id, kind));
    }
    m_host.notify_shared_line(line_id, line.lock, line.state);
}

void cluster::on_lock_request(uint32_t from, const cluster_packet& p) {
    const int line_id = p.line();
    shared_line& line = m_lines[line_id];
    const bool takes_held_call = p.kind() == LOCK_HOLD_TRANSFER || p.kind() == LOCK_HOLD_DROP;
    bool grant = true;
    if (line.lock == HELD_HERE) {
        grant = takes_held_call && (line.state == STATE_HOLD || line.state == STATE_SCREENED_HOLD);
        if (grant) {
            // The call on hold here goes to the peer: the line goes idle, which releases
            // the lock and reports it, before the grant is sent.
            m_host.give_up_shared_line(line_id);
            line.lock = FREE;
        }
    } else if (line.lock == REQUESTING) {
        grant = address_rank(from) < address_rank(m_own_addr);
    }
    send(from, cluster_packet::lock_reply(line_id, p.kind(), grant));
}

void cluster::on_lock_reply(uint32_t from, const cluster_packet& p) {
    const int line_id = p.line();
    shared_line& line = m_lines[line_id];
    if (line.lock != REQUESTING) return;
    if (p.grant()) {
        line.request.waiting.erase(from);
        if (!line.request.waiting.empty()) return;
        line.lock = p.kind() == LOCK_HOLD_DROP ? FREE : HELD_HERE;
        line.owner = m_own_addr;
        m_host.notify_shared_line(line_id, line.lock == FREE ? SHARED_FREED : SHARED_GRANTED, line.state);
    } else {
        line.request.waiting.clear();
        line.lock = PEER_HOLDS;
        line.owner = from;
        m_host.notify_shared_line(line_id, SHARED_HELD_BY_PEER, line.state);
    }
}

void cluster::on_holder_state(uint32_t from, int line_id, int lock, int state) {
    // Only lines shared here follow the peers; a report is still acknowledged.
    if (!m_host.is_shared_line(line_id)) return;
    shared_line& line = m_lines[line_id];
    if (line.lock == REQUESTING) return;
    if (lock == HELD_HERE) {
        // Two units both hold the line (one took it while the other was cut off): only
        // the higher address gives way, as in a tie of requests, so that one keeps the
        // call. The lower one's next full state or report makes the other give way.
        if (line.lock == HELD_HERE && address_rank(from) > address_rank(m_own_addr)) return;
        line.lock = PEER_HOLDS;
        line.state = state;
        line.owner = from;
        m_host.notify_shared_line(line_id, SHARED_HELD_BY_PEER, state);
    } else if (line.lock == PEER_HOLDS && line.owner == from) {
        line.lock = FREE;
        line.state = state;
        m_host.notify_shared_line(line_id, SHARED_FREED, state);
    }
}

void cluster::publish_line_state(int line_id, bool keep, int state) {
    if (line_id < 0 || line_id >= cluster_packet::kLines) return;
    shared_line& line = m_lines[line_id];
    if (line.lock != HELD_HERE) return;
    line.state = state;
    // A release made by the line's own change is not told back to it: the line already
    // has its new state (busied out again, for a mode-4 drop while the unit is busied out).
    if (!keep) line.lock = FREE;
    send_pending(line.report, cluster_packet::state_report(line_id, line.lock, state));
}
