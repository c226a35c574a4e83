// The event loop of a daemon: one thread, one poll() per pass.
//
// One pass fills the descriptor set (every link for reading, and for writing while it has
// unsent bytes; the daemon's own watched descriptors; then whatever add_descriptors()
// adds), waits for at most the period, services the links (read, then flush), calls
// on_fd_ready() once for each ready watched descriptor in descriptor order, lets
// serve_descriptors() handle the rest, calls tick() once the period has passed in whole
// seconds, and last drops the links that broke during the pass. SIGHUP, SIGINT and SIGTERM
// end the loop after the pass; SIGUSR1 only interrupts the wait; SIGPIPE is ignored.
//
// A watched descriptor that was closed without being unwatched is logged once and no
// longer waited on; it would otherwise wake every pass at once.
#pragma once

#include "base/poll_set.h"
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

    // Adds a descriptor or replaces its flags; both flags false takes it out of the wait.
    // False, with an ERROR line, for a negative descriptor.
    bool watch(int fd, bool read, bool write);
    bool watched(int fd) const { return m_watches.count(fd) != 0; }

    virtual void run();
    virtual void stop();
    virtual void on_fd_ready(int fd);

    // One pass that waits at most max_wait_ms (and never longer than the period).
    void run_once(int max_wait_ms);

    // For tests: the clock that decides when to tick.
    void set_clock(std::function<time_t()> clock) { m_clock = std::move(clock); }

protected:
    // For an owner of further descriptors that shares this loop (webrin's client server):
    // adds them to the set and gives the wait in milliseconds, at most max_wait_ms.
    virtual int add_descriptors(base::poll_set& set, int max_wait_ms) {
        (void)set;
        return max_wait_ms;
    }
    // Handles those descriptors after the links and the watched descriptors; called on
    // every pass, also when the wait timed out or was interrupted (nothing is ready then).
    virtual void serve_descriptors(const base::poll_set& set) { (void)set; }
    // The wait, for add_descriptors, of a pass that must end by deadline_ms (both times on
    // one steady clock in milliseconds): at most max_wait_ms, 0 once the deadline is past.
    static int wait_until(long long deadline_ms, long long now_ms, int max_wait_ms);

private:
    struct watch_flags {
        bool read;
        bool write;
    };
    void pass(int max_wait_ms);
    void forget_closed(const base::poll_set& set);

    std::map<int, watch_flags> m_watches;
    base::poll_set m_set;
    time_t m_last_tick = 0;
    std::function<time_t()> m_clock;
};

// The base of each daemon's top-level class.
template <class Loop>
class component : public Loop {
public:
    using Loop::Loop;
};
