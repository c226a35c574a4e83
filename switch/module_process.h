// The supervisor's record of one module program, and the two steps that act on it.
//
// The switch holds one `module_process` per module its options name, keyed by the
// module's bus address, for the whole of its run. `kill` stops a process that has no
// route (SIGTERM first, SIGKILL when a signal was already sent) and notices when it has
// gone; `start` forks and execs the program through PATH. Both reach the system only
// through a `process_ops`, so tests can drive the supervisor without real processes.
// The records do not own their processes: the switch never stops its modules when it ends.
#pragma once

#include <sys/types.h>

#include <string>

// The process operations the supervisor needs. `system_process_ops` is the real one.
class process_ops {
public:
    virtual ~process_ops() = default;
    // waitpid(pid, WNOHANG): the pid when reaped, 0 while it runs, -1 with error set.
    virtual pid_t wait_nohang(pid_t pid, int& error) = 0;
    virtual int send_signal(pid_t pid, int signal) = 0;
    // Forks and, in the child, sets the priority and execs the program with no
    // arguments. The child's pid, or -1 with error set when fork fails.
    virtual pid_t spawn(const std::string& program, int priority, int& error) = 0;
};

class system_process_ops : public process_ops {
public:
    pid_t wait_nohang(pid_t pid, int& error) override;
    int send_signal(pid_t pid, int signal) override;
    pid_t spawn(const std::string& program, int priority, int& error) override;
};

// The process-wide SIGCHLD handler: reaps every exited child so none stays a zombie.
void reap_children(int);

struct module_process {
    std::string program;
    int start_count = 0;
    pid_t pid = -1;
    int last_signal = -1;  // -1 none, 15 after SIGTERM, 9 after SIGKILL
    int priority = 0;

    // The kill step: forget the process when it has gone, else signal it.
    void kill(process_ops& ops);
    // The start step: count the start, then fork and exec the program.
    void start(process_ops& ops);

private:
    // True when the process has exited (reaped here or by the SIGCHLD handler); the
    // record is then cleared.
    bool reaped(process_ops& ops);
};
