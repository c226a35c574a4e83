#include "messaging/ipc_loop.h"

#include "messaging/connection.h"
#include "messaging/logger.h"

#include <sys/select.h>

#include <cerrno>
#include <cstring>

volatile sig_atomic_t ipc_loop::m_running = 1;

namespace {

void shutdown(int) { ipc_loop::m_running = 0; }
void siginterrupt_handler(int) {}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a signal must interrupt select()
    sigaction(sig, &sa, nullptr);
}

}  // namespace

ipc_loop::ipc_loop(const address& own) : ipc(own, 5000), m_clock([] { return std::time(nullptr); }) {
    m_running = 1;
    install(SIGPIPE, SIG_IGN);
    install(SIGHUP, shutdown);
    install(SIGINT, shutdown);
    install(SIGTERM, shutdown);
    install(SIGUSR1, siginterrupt_handler);
}

bool ipc_loop::watch(int fd, bool read, bool write) {
    if (fd < 0 || fd >= FD_SETSIZE) {
        g_log << "Refusing to watch descriptor " << fd << ": select() cannot take it";
        g_log.flush(ERROR);
        return false;
    }
    m_watches[fd] = watch_flags{read, write};
    return true;
}

void ipc_loop::stop() { m_running = 0; }

void ipc_loop::on_fd_ready(int) {}

void ipc_loop::run() {
    time_t last_tick = 0;
    while (m_running) pass(last_tick);
}

// One pass: sets, select, links, watched descriptors, tick, then the links that broke
// meanwhile are dropped, all at this one point.
void ipc_loop::pass(time_t& last_tick) {
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    for (connection* c = first_connection(); c != nullptr; c = next_connection()) {
        FD_SET(c->fd(), &readable);
        if (c->wants_write()) FD_SET(c->fd(), &writable);
    }
    for (const auto& w : m_watches) {
        if (w.second.read) FD_SET(w.first, &readable);
        if (w.second.write) FD_SET(w.first, &writable);
    }

    timeval timeout;
    timeout.tv_sec = period() / 1000;
    timeout.tv_usec = (period() % 1000) * 1000;
    const int ready = ::select(FD_SETSIZE, &readable, &writable, nullptr, &timeout);

    if (ready > 0) {
        for (connection* c = first_connection(); c != nullptr; c = next_connection()) {
            const int fd = c->fd();
            if (FD_ISSET(fd, &readable) && !service_connection(c, true)) continue;
            if (FD_ISSET(fd, &writable) && !is_broken(c) && !service_connection(c, false)) continue;
        }
        // A copy: on_fd_ready may watch new descriptors.
        const std::map<int, watch_flags> watches = m_watches;
        for (const auto& w : watches) {
            if (FD_ISSET(w.first, &readable) || FD_ISSET(w.first, &writable)) on_fd_ready(w.first);
        }
    }

    const time_t now = m_clock();
    if (now >= last_tick + period() / 1000) {
        tick(now);
        last_tick = now;
    }
    drop_broken_connections();
}
