// The link between clustered units: peers found over UDP, and the distributed lock and
// state of each shared line.
//
// A `cluster` broadcasts every line's lock and state once a second, keeps a table of the
// peers it hears (querying a silent one every 2 s and dropping it after the fourth
// query, which frees the lines it held), asks the peers for the lock of a shared line
// and answers their requests (the lower address wins a tie), and reports each state
// change of a line it holds until every peer has acknowledged it (resent every 500 ms).
// It tells the line logic the outcome through its cluster_host, and publishes the peer
// list there: at once when a resync asks, and on its own at most once a second (a
// new peer after a quiet second at once; the changes within a second in one list).
//
// The module owns the cluster (through the cluster_seam pointer) and deletes it with
// itself; the cluster owns its net. Timers run on an injected monotonic clock in
// milliseconds. Single-threaded: everything runs on the loop's thread.
#pragma once

#include "logic/cluster_packet.h"
#include "logic/cluster_seam.h"
#include "logic/cluster_socket.h"
#include "messaging/names.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// Orders addresses as the protocol does: the four bytes in network order read as a
// little-endian number, so the last octet is the most significant.
uint32_t address_rank(uint32_t addr);
struct address_order {
    bool operator()(uint32_t a, uint32_t b) const { return address_rank(a) < address_rank(b); }
};
using address_set = std::set<uint32_t, address_order>;

class cluster : public cluster_seam {
public:
    using clock = std::function<double()>;  // milliseconds, monotonic
    static double monotonic_ms();

    static constexpr double kResendMs = 500;
    static constexpr double kFullStateMs = 1000;
    static constexpr double kSilentMs = 2000;
    static constexpr int kMaxQueries = 3;
    static constexpr double kPeerListMs = 1000;

    // Lock of a line in the cluster's record.
    enum line_lock { FREE = 0, REQUESTING = 1, PEER_HOLDS = 2, HELD_HERE = 3 };

    // A packet sent until every peer it went to has answered.
    struct pending_packet {
        std::array<unsigned char, cluster_packet::kSize> bytes{};
        double last_sent = 0;
        address_set waiting;
    };
    struct shared_line {
        int lock = FREE;
        int state = STATE_NOT_INSTALLED;  // as the holder last reported it
        uint32_t owner = 0; // the unit that holds (or last held) the line
        pending_packet request;
        pending_packet report;
    };
    struct peer_info {
        double last_heard = 0;
        int queries = 0;
    };

    cluster(cluster_host& host, int cluster_id, std::unique_ptr<cluster_net> net, clock now = monotonic_ms);

    int socket() const override { return m_net->fd(); }
    void receive() override;
    void tick() override;
    void publish_peer_list() override;
    void request_lock(int line, int kind) override;
    void publish_line_state(int line, bool keep, int state) override;

    // One datagram as it arrived from `from`.
    void handle_datagram(const unsigned char* data, size_t length, uint32_t from);

    // Queries, for the module's tests and the in-memory network.
    std::vector<uint32_t> peers() const;
    const shared_line& line(int i) const { return m_lines.at(i); }
    uint32_t own_addr() const { return m_own_addr; }

private:
    // Without both addresses the unit would only talk to itself: it neither sends nor
    // answers anything, and its shared lines work alone.
    bool has_addresses() const { return m_own_addr != 0 && m_broadcast_addr != 0; }
    void send(uint32_t to, cluster_packet packet);
    void broadcast(const cluster_packet& packet) { send(m_broadcast_addr, packet); }
    void send_pending(pending_packet& pending, const cluster_packet& packet);
    void resend(pending_packet& pending, double now);
    cluster_packet full_state() const;
    // Forgets a peer and settles the lines it held or was waited for; the caller sees
    // to the peer list.
    void drop_peer(uint32_t addr);
    // The peer table changed: the list goes out now when none went out within the last
    // second, else at the first tick a second after the last one.
    void publish_peers_changed();
    bool peer_list_allowed(double now) const { return !m_last_peer_list || now - *m_last_peer_list >= kPeerListMs; }
    void note_peer(uint32_t from);
    void warn_ignored(uint32_t from, const char* why, size_t length);

    void on_lock_request(uint32_t from, const cluster_packet& p);
    void on_lock_reply(uint32_t from, const cluster_packet& p);
    void on_holder_state(uint32_t from, int line, int lock, int state);
    void on_state_ack(uint32_t from, const cluster_packet& p);

    cluster_host& m_host;
    int m_cluster_id;
    std::unique_ptr<cluster_net> m_net;
    clock m_now;
    uint32_t m_own_addr;
    uint32_t m_broadcast_addr;
    std::map<uint32_t, peer_info, address_order> m_peers;
    std::array<shared_line, cluster_packet::kLines> m_lines;
    double m_last_full_state = 0;
    // When the last peer list went out (none yet: unset), and whether the table has
    // changed since.
    std::optional<double> m_last_peer_list;
    bool m_peer_list_due = false;
};
