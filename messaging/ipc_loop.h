// The select() loop of a daemon.
//
// One pass builds the descriptor sets, waits in select() for at most the period, services
// the links (read, then flush), calls on_fd_ready() for the daemon's own watched
// descriptors, calls tick() once the period has passed in whole seconds, and last drops
// the links that broke during the pass. SIGHUP, SIGINT and SIGTERM end the loop after the pass; SIGUSR1 only
// interrupts select(); SIGPIPE is ignored.
#pragma once

#include "messaging/ipc.h"

#include <csignal>
#include <ctime>
#include <functional>
#include <map>

class ipc_loop : public ipc {
public:
    explicit ipc_loop(const address& own);

    // The loop runs while this is set; the signal handlers clear it.
    static volatile sig_atomic_t m_running;

    // Adds a descriptor or replaces its flags. Descriptors of 1024 or more cannot be
    // selected: they are refused with an ERROR line and false.
    bool watch(int fd, bool read, bool write);

    virtual void run();
    virtual void stop();
    virtual void on_fd_ready(int fd);

    // For tests: the clock that decides when to tick.
    void set_clock(std::function<time_t()> clock) { m_clock = std::move(clock); }

private:
    struct watch_flags {
        bool read;
        bool write;
    };
    void pass(time_t& last_tick);

    std::map<int, watch_flags> m_watches;
    std::function<time_t()> m_clock;
};

// The base of each daemon's top-level class.
template <class Loop>
class component : public Loop {
public:
    using Loop::Loop;
};
