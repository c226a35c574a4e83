/*
 * Keeps a pollfd array and a table, indexed by descriptor, of each one's position in that array.
 * Adds for one descriptor therefore merge into one entry, and lookups after wait() are direct.
 * wait() clears old results, polls, and moves POLLNVAL entries to the sorted closed list.
 */
#include "base/poll_set.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace base {

void poll_set::clear() {
    // Resets only the table slots in use and keeps the table's size, so later adds need not grow
    // it again.
    for (const pollfd& p : m_fds) m_index[p.fd] = -1;
    m_fds.clear();
    m_closed.clear();
}

bool poll_set::add(int fd, bool read, bool write) {
    return add_events(fd, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)));
}

bool poll_set::add_hang_up(int fd) { return add_events(fd, POLLRDHUP); }

bool poll_set::add_events(int fd, short events) {
    if (fd < 0) return false;
    // Zero interest adds no entry, so a descriptor with neither flag stays out of poll().
    if (events == 0) return true;
    if (static_cast<size_t>(fd) >= m_index.size()) m_index.resize(static_cast<size_t>(fd) + 1, -1);
    int& at = m_index[fd];
    if (at < 0) {
        at = static_cast<int>(m_fds.size());
        m_fds.push_back(pollfd{fd, 0, 0});
    }
    m_fds[at].events = static_cast<short>(m_fds[at].events | events);
    return true;
}

int poll_set::wait(int timeout_ms) {
    m_closed.clear();
    for (pollfd& p : m_fds) p.revents = 0;
    const int ready = ::poll(m_fds.data(), m_fds.size(), timeout_ms);
    if (ready <= 0) return ready;
    for (pollfd& p : m_fds) {
        if ((p.revents & POLLNVAL) != 0) {
            m_closed.push_back(p.fd);
            p.revents = 0;
        }
    }
    std::sort(m_closed.begin(), m_closed.end());
    // For example, poll reports 3 with one of them POLLNVAL, so 2 is returned.
    return ready - static_cast<int>(m_closed.size());
}

int poll_set::index_of(int fd) const {
    if (fd < 0 || static_cast<size_t>(fd) >= m_index.size()) return -1;
    return m_index[fd];
}

bool poll_set::has(int fd, short events) const {
    const int at = index_of(fd);
    return at >= 0 && (m_fds[at].revents & events) != 0;
}

long raise_descriptor_limit() {
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // A soft limit of no limit at all is reported as -1.
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

}  // namespace base
