// The one place where the line logic meets the link to clustered peer units.
//
// Two narrow interfaces, one per direction. `cluster_seam` is what the module and its
// lines ask of the link: its socket for the loop, a packet to read, the periodic work,
// the peer list on resync, a lock request for a shared line and the report of a shared
// line's new state. `cluster_host` is what the link asks of the line logic: to tell a line
// a lock event, whether a line is shared, to give up a held call to a peer, and to publish
// the peer list. The module owns the link (null while clustering is off) and destroys it
// with itself; the link keeps a plain reference to its host.
#pragma once

#include <memory>
#include <vector>

class cluster_seam {
public:
    // Kinds of a lock request.
    enum lock_kind { LOCK_NORMAL = 0, LOCK_HOLD_TRANSFER = 1, LOCK_HOLD_DROP = 2 };

    virtual ~cluster_seam() = default;

    // The descriptor the loop watches for reading; -1 when there is none.
    virtual int socket() const = 0;
    // Reads one packet; called when the socket is readable.
    virtual void receive() = 0;
    // Timers: state broadcasts, peer queries, resends. Called on every tick.
    virtual void tick() = 0;
    // Publishes the peers heard from.
    virtual void publish_peer_list() = 0;
    // Asks the peers for the lock of a shared line.
    virtual void request_lock(int line_id, int kind) = 0;
    // Reports a held shared line's new state; keep false releases the lock.
    virtual void publish_line_state(int line_id, bool keep, int state) = 0;
};

// Lock events told to a shared line. SHARED_HOLDER_GONE: the peer that held the line was
// dropped, and nobody holds it now. SHARED_GRANTED_BY_DROP: the lock came only because
// the last peer the request waited for was dropped.
enum shared_line_event {
    SHARED_FREED = 0,
    SHARED_REQUESTING = 1,
    SHARED_HELD_BY_PEER = 2,
    SHARED_GRANTED = 3,
    SHARED_HOLDER_GONE = 4,
    SHARED_GRANTED_BY_DROP = 5,
};

class cluster_host {
public:
    virtual ~cluster_host() = default;

    // A lock event (shared_line_event) for a line, with the line's state as its holder
    // last reported it. Line numbers outside 0..11 are ignored.
    virtual void notify_shared_line(int line_id, int event, int state) = 0;
    // True for a line of mode 3 or 4.
    virtual bool is_shared_line(int line_id) const = 0;
    // A peer takes over or drops the call this unit holds on hold: the line goes idle,
    // which releases the lock and reports it, and is published.
    virtual void give_up_shared_line(int line_id) = 0;
    // Publishes the peers' addresses (network-order values) as msg_logic_peer_list.
    virtual void publish_peers(const std::vector<int>& peers) = 0;
};

// Makes the link to the peers with the given cluster id. The caller watches socket() for
// reading when it is not -1.
std::unique_ptr<cluster_seam> make_cluster_link(cluster_host& host, int cluster_id);
