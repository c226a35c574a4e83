#include "messaging/ipc_loop.h"

#include "messaging/connection.h"
#include "messaging/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

volatile sig_atomic_t ipc_loop::m_running = 1;

namespace {

// A stop signal that lands after the loop checked m_running but before it waits would
// leave it asleep for a whole period (five seconds in the gateway). The handler also
// writes a byte to this pipe, which every wait watches, so the wait ends at once.
int g_wake_pipe[2] = {-1, -1};

void shutdown(int) {
    ipc_loop::m_running = 0;
    if (g_wake_pipe[1] >= 0) {
        const int saved = errno;
        const ssize_t ignored = ::write(g_wake_pipe[1], "", 1);
        (void)ignored;
        errno = saved;
    }
}

void drain_wake_pipe() {
    char buf[64];
    while (::read(g_wake_pipe[0], buf, sizeof buf) > 0) {
    }
}
void siginterrupt_handler(int) {}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a signal must interrupt the wait
    sigaction(sig, &sa, nullptr);
}

}  // namespace

ipc_loop::ipc_loop(const address& own) : ipc(own, 5000), m_clock([] { return std::time(nullptr); }) {
    m_running = 1;
    if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wake_pipe[0] = g_wake_pipe[1] = -1;  // the loop still stops, at its next pass
    }
    install(SIGPIPE, SIG_IGN);
    install(SIGHUP, shutdown);
    install(SIGINT, shutdown);
    install(SIGTERM, shutdown);
    install(SIGUSR1, siginterrupt_handler);
}

bool ipc_loop::watch(int fd, bool read, bool write) {
    if (fd < 0) {
        g_log << "Refusing to watch descriptor " << fd;
        g_log.flush(ERROR);
        return false;
    }
    if (!read && !write) {
        m_watches.erase(fd);
    } else {
        m_watches[fd] = watch_flags{read, write};
    }
    return true;
}

void ipc_loop::stop() { m_running = 0; }

int ipc_loop::wait_until(long long deadline_ms, long long now_ms, int max_wait_ms) {
    const long long left = deadline_ms - now_ms;
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, max_wait_ms));
}

void ipc_loop::on_fd_ready(int) {}

void ipc_loop::run() {
    m_last_tick = 0;
    while (m_running) pass(period());
}

void ipc_loop::run_once(int max_wait_ms) { pass(max_wait_ms < period() ? max_wait_ms : period()); }

// One pass: set, wait, links, watched descriptors, the sharing owner's descriptors,
// tick, then the links that broke meanwhile are dropped, all at this one point.
void ipc_loop::pass(int max_wait_ms) {
    m_set.clear();
    for (connection* c = first_connection(); c != nullptr; c = next_connection()) {
        m_set.add(c->fd(), true, c->wants_write());
    }
    for (const auto& w : m_watches) m_set.add(w.first, w.second.read, w.second.write);
    if (g_wake_pipe[0] >= 0) m_set.add(g_wake_pipe[0], true, false);
    const int wait_ms = add_descriptors(m_set, max_wait_ms);

    // A failed or interrupted wait reports nothing ready; the pass goes on to the tick.
    if (m_set.wait(wait_ms) > 0 || !m_set.closed().empty()) {
        if (g_wake_pipe[0] >= 0 && m_set.readable(g_wake_pipe[0])) drain_wake_pipe();
        forget_closed(m_set);
        for (connection* c = first_connection(); c != nullptr; c = next_connection()) {
            const int fd = c->fd();
            if (m_set.readable(fd) && !service_connection(c, true)) continue;
            if (m_set.writable(fd) && !is_broken(c) && !service_connection(c, false)) continue;
        }
        // A copy: on_fd_ready may watch and unwatch descriptors. One unwatched meanwhile
        // (its owner may have closed it) is not called.
        std::vector<int> ready;
        for (const auto& w : m_watches) {
            if (m_set.readable(w.first) || m_set.writable(w.first)) ready.push_back(w.first);
        }
        for (int fd : ready) {
            if (watched(fd)) on_fd_ready(fd);
        }
    }
    serve_descriptors(m_set);

    const time_t now = m_clock();
    if (now >= m_last_tick + period() / 1000) {
        tick(now);
        m_last_tick = now;
    }
    drop_broken_connections();
}

void ipc_loop::forget_closed(const base::poll_set& set) {
    for (int fd : set.closed()) {
        if (m_watches.erase(fd) != 0) {
            g_log << "Watched descriptor " << fd << " was closed; no longer waiting on it";
            g_log.flush(ERROR);
        } else if (connection* c = find_connection(fd)) {
            // Its read fails and drops the link in the usual way.
            service_connection(c, true);
        }
    }
}
