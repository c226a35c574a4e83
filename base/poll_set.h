// The descriptor set that every loop of the system waits on, over poll().
//
// A loop fills the set at the start of a pass (add), waits once (wait), then asks which
// descriptors are ready. poll() has no ceiling on descriptor numbers, so the only
// descriptor the set refuses is a negative one. A descriptor that was closed while it was
// in the set (poll() says POLLNVAL) is never reported ready: it is listed in closed(), so
// the loop can forget it instead of waking at once on every pass. Error and hang-up
// conditions count as readable, so that the read that follows finds the error. A
// descriptor whose data the loop leaves unread can still be watched for its peer's
// hang-up alone (add_hang_up).
//
// A value type owned by its loop; one thread.
#pragma once

#include <poll.h>

#include <vector>

namespace base {

class poll_set {
public:
    // Empties the set; the memory is kept for the next pass.
    void clear();
    // Adds the descriptor with this interest, or adds to the interest it has. A descriptor
    // with neither flag is not waited on. False for a negative descriptor.
    bool add(int fd, bool read, bool write);
    // Adds a socket to be reported when its peer hangs up: closes, resets, or shuts down
    // its sending side (Linux tells the last only as POLLRDHUP). Data alone does not
    // wake the wait. False for a negative descriptor.
    bool add_hang_up(int fd);
    // Waits at most timeout_ms (negative: without end). The count of ready descriptors,
    // 0 on time-out, -1 when interrupted by a signal or failed (errno tells).
    int wait(int timeout_ms);

    // After wait(): what the descriptor is ready for.
    bool readable(int fd) const { return has(fd, POLLIN | POLLHUP | POLLERR); }
    bool writable(int fd) const { return has(fd, POLLOUT | POLLERR); }
    bool hung_up(int fd) const { return has(fd, POLLRDHUP | POLLHUP | POLLERR); }
    // After wait(): the descriptors that were closed while waited on, in descriptor order.
    const std::vector<int>& closed() const { return m_closed; }

private:
    bool add_events(int fd, short events);
    int index_of(int fd) const;
    bool has(int fd, short events) const;

    std::vector<pollfd> m_fds;
    std::vector<int> m_index;  // by descriptor: position in m_fds, or -1
    std::vector<int> m_closed;
};

// Raises the soft limit on open descriptors to the hard one, so that a busy server runs
// out of descriptors as late as the system allows. Returns the soft limit now in force.
long raise_descriptor_limit();

}  // namespace base
