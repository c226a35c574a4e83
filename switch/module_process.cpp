#include "switch/module_process.h"

#include "messaging/logger.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

pid_t system_process_ops::wait_nohang(pid_t pid, int& error) {
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r < 0) error = errno;
    return r;
}

int system_process_ops::send_signal(pid_t pid, int signal) { return ::kill(pid, signal); }

pid_t system_process_ops::spawn(const std::string& program, int priority, int& error) {
    // Built before the fork: the child only execs, or writes this line and leaves.
    const std::string ident = g_log.ident();
    const std::string failure = "Exec failed, can't start " + program;
    const pid_t child = ::fork();
    if (child < 0) {
        error = errno;
        return -1;
    }
    if (child == 0) {
        if (::setpriority(PRIO_PROCESS, 0, priority) != 0) std::perror("setpriority");
        ::execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Not through g_log: it would publish over the parent's links, which the child
        // shares until it execs, and could flush the parent's buffers a second time.
        try {
            log_local(ERROR, ident, failure);
        } catch (...) {
            // Whatever happens, the child must never return into the switch's loop.
        }
        ::_exit(1);
    }
    return child;
}

void reap_children(int) {
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

namespace {

// Holds SIGCHLD back for a scope. While the kill step looks at a process and signals it,
// the handler must not reap it: once reaped, its pid is free for an unrelated process,
// which kill() would then hit. Held back, an exited child stays a zombie until the kill
// step's own waitpid() takes it.
class sigchld_held {
public:
    sigchld_held() {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        sigprocmask(SIG_BLOCK, &chld, &m_saved);
    }
    ~sigchld_held() { sigprocmask(SIG_SETMASK, &m_saved, nullptr); }
    sigchld_held(const sigchld_held&) = delete;
    sigchld_held& operator=(const sigchld_held&) = delete;

private:
    sigset_t m_saved;
};

}  // namespace

bool module_process::reaped(process_ops& ops) {
    int error = 0;
    const pid_t r = ops.wait_nohang(pid, error);
    // ECHILD: the SIGCHLD handler reaped it first.
    if (r == pid || (r < 0 && error == ECHILD)) {
        pid = -1;
        last_signal = -1;
        return true;
    }
    return false;
}

void module_process::kill(process_ops& ops) {
    // waitpid() and kill() with 0 or -1 act on process groups or on every process the
    // switch may signal; a record without a process has nothing to stop.
    if (pid <= 0) {
        pid = -1;
        last_signal = -1;
        return;
    }
    const sigchld_held hold;
    if (reaped(ops)) return;
    const bool first = last_signal == -1;
    last_signal = first ? SIGTERM : SIGKILL;
    g_log << "Killing module " << program << " (pid " << pid << ") with " << (first ? "SIGTERM" : "SIGKILL");
    g_log.flush(first ? ERROR : CRIT);
    ops.send_signal(pid, last_signal);
    reaped(ops);
}

void module_process::start(process_ops& ops) {
    // No limit and no back-off: the fourth start in a row is only reported.
    if (start_count++ == 3) {
        g_log << "Can't restart module " << program;
        g_log.flush(CRIT);
    }
    int error = 0;
    const pid_t child = ops.spawn(program, priority, error);
    if (child < 0) {
        g_log << "Fork failed, can't start " << program;
        g_log.flush(ERROR);
        return;
    }
    pid = child;
}
