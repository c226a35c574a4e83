// The end-to-end harness: what a test needs to run real programs of the system as their
// peers would see them, without touching the host.
//
// A test process first enters private mount and network namespaces (once per process;
// gtest_discover_tests runs every test case in a process of its own), so fixed ports and
// fixed directories are its own. It then starts programs with `process` (stderr captured
// to a file, stdout to a pipe or a file), speaks on the bus through `probe` (the busprobe
// program), and puts stand-ins for module programs on a temporary PATH with `module_path`.
// Every object owns what it started: a `process` stops and reaps its program when it goes
// (SIGTERM, then SIGKILL after a grace period) and fails the running test when the
// program's standard error holds a sanitizer report; a `temp_dir` removes its tree.
// Every wait is for an event; its deadline (kWait) only bounds a hang, so a loaded
// machine never turns a wait into a failure. Single-threaded, like the programs it drives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;
// The deadline of every wait: long enough that only a hang reaches it.
inline constexpr milliseconds kWait{60000};
// How long a program has to end after SIGTERM before it gets SIGKILL.
inline constexpr milliseconds kGrace{20000};

// Private mount and network namespaces with `lo` up; once per process. As root this is
// unshare(CLONE_NEWNS | CLONE_NEWNET); otherwise a user namespace maps the caller to root
// first. Raises std::runtime_error when the kernel refuses.
void enter_private_namespaces();

// Lays source over target (a bind mount), inside the private mount namespace.
void bind_over(const std::string& source, const std::string& target);
// Makes target writable without changing it on the host: an overlay whose changes go to
// scratch (made if missing).
void overlay_over(const std::string& target, const std::string& scratch);

// A fresh directory under /tmp, removed with everything in it when the object goes.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A program of the build: $NUBRA_BIN/name, else beside the running test program.
std::string bin_path(const std::string& program);
std::string read_file(const std::string& path);
// True while the process exists and has not ended (a zombie waiting to be reaped has).
bool alive(pid_t pid);
void write_file(const std::string& path, const std::string& text, int mode = 0644);
// How often text occurs in haystack.
int count_of(const std::string& haystack, const std::string& text);
// The first sanitizer report in a program's standard error ("ERROR: AddressSanitizer",
// "ERROR: LeakSanitizer", "runtime error:"), from its line on; empty when there is none.
std::string sanitizer_report(const std::string& stderr_text);
// Polls cond every 10 ms until it holds or the time-out passes.
bool wait_until(const std::function<bool()>& cond, milliseconds timeout = kWait);
// True once something in this network namespace listens on the TCP port.
bool wait_listening(int port, milliseconds timeout = kWait);

struct launch {
    std::string program;                      // a path
    std::vector<std::string> args;            // after argv[0]
    std::map<std::string, std::string> env;   // set on top of the test's environment
    std::string stderr_path;                  // empty: a file in a temp dir of the process
    std::string stdout_path;                  // empty: /dev/null unless stdout_pipe
    bool stdin_pipe = false;
    bool stdout_pipe = false;
    uid_t uid = 0;                            // with as_user: switch to it (and gid) first
    bool as_user = false;
};

// One running program. It gets SIGKILL when the test process dies. When this object is
// destroyed, a program still running gets SIGTERM, then SIGKILL after kGrace, and a
// sanitizer report on its standard error fails the running test.
class process {
public:
    explicit process(const launch& how);
    ~process();
    process(const process&) = delete;
    process& operator=(const process&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int sig);
    bool running();
    // The raw wait status once it has ended; nothing on time-out.
    std::optional<int> wait_exit(milliseconds timeout = kWait);
    // SIGTERM, then SIGKILL once the grace period has passed; returns the wait status.
    std::optional<int> stop(milliseconds grace = kGrace);
    // Children of the program (from /proc), in no particular order.
    std::vector<pid_t> children() const;

    std::string stderr_text() const { return read_file(m_stderr_path); }
    // Waits until text occurs at least `times` times on its standard error.
    bool wait_stderr(const std::string& text, milliseconds timeout = kWait, int times = 1) const;
    int stderr_count(const std::string& text) const { return count_of(stderr_text(), text); }

    void write_stdin(const std::string& text);
    void close_stdin();
    // What arrived on its stdout pipe since the last call (non-blocking).
    std::string read_stdout();

private:
    std::optional<temp_dir> m_own_dir;
    std::string m_stderr_path;
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::optional<int> m_status;
};

// The switch on the default bus port (31337), started with the options and `env` on top
// of the test's environment (modules get PORT=31337 from it); returns once it listens.
// Raises std::runtime_error with its log when it does not.
std::unique_ptr<process> start_switch(const std::string& stderr_path, const std::vector<std::string>& args = {},
                                      std::map<std::string, std::string> env = {});
// A module program of the build, started by hand and linked to that switch.
std::unique_ptr<process> start_module(const std::string& program, const std::string& stderr_path,
                                      std::map<std::string, std::string> env = {});

// A TCP client socket to 127.0.0.1:port, bound first to the local address `from` when
// given (127.0.0.2 stands in for a remote host). Raises std::runtime_error on failure.
int connect_loopback(int port, const char* from = nullptr);

// The bus probe: busprobe registered at an address ("6,0,-1") with subscriptions
// ("17msg_switch_resync"). The constructor waits for its READY.
class probe {
public:
    struct options {
        int port = 31337;
        bool as_user = false;
        uid_t uid = 0;
        bool wait_ready = true;
    };
    probe(const std::string& address, const std::vector<std::string>& keys);
    probe(const std::string& address, const std::vector<std::string>& keys, const options& opts);

    // One command line ("info msg_switch_resync", "subscribe KEY", "raw 00000000...").
    void command(const std::string& line);
    // The printed messages received so far, one text each.
    const std::vector<std::string>& messages();
    int count(const std::string& text);  // messages whose text contains it
    bool wait_message(const std::string& text, milliseconds timeout = kWait, int times = 1);
    // Reads the messages in order, each once: every message after the last one taken, up
    // to the first that matches (included); nothing when none arrives in time.
    std::optional<std::vector<std::string>> take_until(const std::function<bool(const std::string&)>& match,
                                                       milliseconds timeout = kWait);
    bool wait_lost(milliseconds timeout = kWait);
    bool lost() { pump(); return m_lost; }
    bool ready() { pump(); return m_ready; }
    process& proc() { return m_proc; }

private:
    void pump();

    process m_proc;
    std::string m_partial;
    std::string m_block;
    std::vector<std::string> m_messages;
    size_t m_taken = 0;
    bool m_ready = false;
    bool m_lost = false;
};

// Answers a line logic's start-up as the gateway does, so that it places its lines at once
// instead of after its wait for the hardware: waits for the resync that the line logic
// publishes once it has subscribed, then reports every line installed and on hook. The
// probe must be subscribed to "17msg_switch_resync". False when no resync came.
bool report_lines_on_hook(probe& gateway);

// A directory to put first (or alone) on a program's PATH, holding stand-ins named like
// module programs. Each stand-in appends its pid to <dir>/<name>.starts as it starts, and
// the fakes die with their parent, so nothing outlives the switch under test.
class module_path {
public:
    explicit module_path(const std::string& dir);
    const std::string& dir() const { return m_dir; }

    void install_exiting(const std::string& name);   // exits at once (status 0)
    void install_sleeper(const std::string& name);   // never connects
    void install_stubborn(const std::string& name);  // never connects, ignores SIGTERM
    // busprobe registering at the address; its stdout goes to <dir>/<name>.out.
    void install_probe(const std::string& name, const std::string& address,
                       const std::vector<std::string>& keys = {});

    // The pids of the starts so far, in order.
    std::vector<pid_t> starts(const std::string& name) const;
    bool wait_starts(const std::string& name, size_t count, milliseconds timeout = kWait) const;
    // A sleeping or stubborn stand-in appends its pid to <dir>/<name>.ready once it is in
    // its wait, past its runtime's start-up: the pids of those that got there, in order.
    std::vector<pid_t> ready(const std::string& name) const;
    bool wait_ready(const std::string& name, size_t count, milliseconds timeout = kWait) const;

private:
    void install(const std::string& name, const std::string& exec_line);
    std::string m_dir;
};

}  // namespace e2e
