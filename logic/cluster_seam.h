// The one place where the line logic meets the link to clustered peer units.
//
// `cluster_seam` is what the module and its lines ask of that link: its socket for the
// loop, a packet to read, the periodic work, the peer list on resync, a lock request for
// a shared line and the report of a shared line's new state. The module owns the link
// (a null pointer while clustering is off, or while no cluster protocol is built in) and
// destroys it with itself. make_cluster_link() is the factory that the cluster protocol
// fills in; the peers' lock events come back through module::notify_shared_line().
#pragma once

#include <memory>

class module;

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

// Makes the link to the peers with the given cluster id, or null when this build has no
// cluster protocol. The caller watches socket() for reading.
std::unique_ptr<cluster_seam> make_cluster_link(module& owner, int cluster_id);

// Lock events told to a shared line.
enum shared_line_event { SHARED_FREED = 0, SHARED_REQUESTING = 1, SHARED_HELD_BY_PEER = 2, SHARED_GRANTED = 3 };
