/*
 * Runs the system's real programs from a test and watches them through the kernel's own views:
 * /proc for process state, listening ports and child lists, files for captured standard error, and
 * pipes for standard input and output. A test first calls enter_private_namespaces, after which
 * bind_over and overlay_over change directories, and fixed ports are taken, only inside its
 * namespaces. process forks and execs a program with a merged environment and redirected
 * descriptors, reaps it lazily through running(), and on destruction stops it and scans its stderr
 * file with sanitizer_report. probe wraps a process running busprobe and splits its stdout into
 * messages in pump, while module_path writes shell scripts that record their pid before exec-ing a
 * fake module or a probe. Every wait goes through wait_until, which polls a condition.
 */
#include "tests/harness/e2e.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <grp.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// Appends the text for the current errno, so it must be called before anything else can change
// errno.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Used for /proc/self files, which the kernel checks on write; the flush forces the write so that
// a refusal shows up as a stream error.
void write_proc(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out.flush()) fail("write " + path);
}

// A new network namespace has only lo, and it starts down; the flags are read first and IFF_UP is
// added, so the other flags stay as they were.
void bring_lo_up() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) fail("socket");
    ifreq req{};
    // Copying at most IFNAMSIZ - 1 bytes leaves the last byte of the zeroed ifreq as the
    // terminator.
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(s, SIOCGIFFLAGS, &req) != 0) fail("SIOCGIFFLAGS lo");
    req.ifr_flags |= IFF_UP;
    if (::ioctl(s, SIOCSIFFLAGS, &req) != 0) fail("SIOCSIFFLAGS lo");
    ::close(s);
}

}  // namespace

// The static flag makes later calls return at once, because a second unshare would move the
// process into yet another namespace and hide the mounts made before. entered is set only after
// every step succeeds, so after a failure the next call tries again.
void enter_private_namespaces() {
    static bool entered = false;
    if (entered) return;
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) fail("unshare");
    } else {
        // The ids are read before unshare because inside the new user namespace they read as the
        // overflow ids until uid_map is written.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) fail("unshare");
        // The kernel accepts gid_map from an unprivileged process only once setgroups is denied,
        // so this write must come first.
        write_proc("/proc/self/setgroups", "deny");
        // "0 uid 1" maps root inside the namespace to the caller outside, one id wide; uid 1000,
        // for example, gives "0 1000 1".
        write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("make mounts private");
    bring_lo_up();
    entered = true;
}

void bind_over(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        fail("bind " + source + " over " + target);
    }
}

// The lower layer is target itself, mounted over target: reads see the old content and writes go
// to scratch/upper. work sits beside upper because overlayfs needs both on the same filesystem.
void overlay_over(const std::string& target, const std::string& scratch) {
    const std::string upper = scratch + "/upper";
    const std::string work = scratch + "/work";
    std::filesystem::create_directories(upper);
    std::filesystem::create_directories(work);
    const std::string opts = "lowerdir=" + target + ",upperdir=" + upper + ",workdir=" + work;
    if (::mount("overlay", target.c_str(), "overlay", 0, opts.c_str()) != 0) fail("overlay over " + target);
}

// mkdtemp replaces the six X's in place, so the pattern must be a writable array.
temp_dir::temp_dir() {
    char pattern[] = "/tmp/nubra-e2e-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("mkdtemp");
    m_path = pattern;
    // Programs that drop to another user still read and write here.
    ::chmod(m_path.c_str(), 0777);
}

temp_dir::~temp_dir() {
    // Errors are dropped so that the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string bin_path(const std::string& program) {
    if (const char* dir = std::getenv("NUBRA_BIN")) return std::string(dir) + "/" + program;
    // Test programs land in the same directory as every other program of the build.
    std::error_code err;
    // /proc/self/exe names the running test program, so its directory is the build's output
    // directory.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", err);
    if (err) throw std::runtime_error("NUBRA_BIN is not set and /proc/self/exe unreadable");
    return (self.parent_path() / program).string();
}

// A file that cannot be opened gives an empty string, which the polling callers (stderr files,
// .starts files, /proc) take as "nothing yet".
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool alive(pid_t pid) {
    // /proc/<pid>/stat reads "pid (name) state ..."; a pid that is gone gives an empty text, so
    // the result is false.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state follows the command name, which may itself hold ") ".
    const size_t name_end = stat.rfind(") ");
    // For "42 (a) b) Z 1", rfind lands on the ") " before Z, so the state compared is "Z" and the
    // result is false.
    return name_end != std::string::npos && stat.compare(name_end + 2, 1, "Z") != 0;
}

namespace {

// The numbers in a file of pids separated by blanks or lines.
std::vector<pid_t> pids_in(const std::string& path) {
    // Reading stops at the first token that is not a number or at the end of the text; a missing
    // file yields no pids.
    std::vector<pid_t> pids;
    std::istringstream in(read_file(path));
    long pid;
    while (in >> pid) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

}  // namespace

void write_file(const std::string& path, const std::string& text, int mode) {
    {
        // The inner scope closes the stream before chmod, so the mode is set on a complete file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) fail("write " + path);
    }
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

int count_of(const std::string& haystack, const std::string& text) {
    // An empty needle would match at every position without the search ever moving forward.
    if (text.empty()) return 0;
    int n = 0;
    // Each search resumes after the whole match, so matches never overlap: "aa" occurs twice in
    // "aaaa", not three times.
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++n;
    return n;
}

std::string sanitizer_report(const std::string& stderr_text) {
    static const char* const kMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};
    size_t first = std::string::npos;
    // npos is the largest size_t, so min keeps the earliest mark found and stays npos only when no
    // mark is found.
    for (const char* mark : kMarks) first = std::min(first, stderr_text.find(mark));
    if (first == std::string::npos) return "";
    // The report starts at the beginning of the mark's line, which keeps a prefix such as
    // "==12=="; "start\n==12==ERROR: ..." finds the mark at 12 and the newline at 5, and returns
    // the text from 6 to the end.
    const size_t line = stderr_text.rfind('\n', first);
    return stderr_text.substr(line == std::string::npos ? 0 : line + 1);
}

bool wait_until(const std::function<bool()>& cond, milliseconds timeout) {
    // A steady clock is used, so changes to the wall clock do not move the deadline.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // cond is checked before the deadline, so it runs at least once even with a zero timeout,
        // and once more after the deadline has passed.
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

bool wait_listening(int port, milliseconds timeout) {
    char want[16];
    // /proc/net/tcp writes the local port as four upper-case hex digits after a colon; port 31337
    // becomes ":7A69".
    std::snprintf(want, sizeof want, ":%04X", port);
    return wait_until(
        [&] {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            // The first line is the column header.
            std::getline(table, line);
            while (std::getline(table, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                fields >> slot >> local >> remote >> state;
                // "0A" is the listening state; matching only the end of the local address accepts
                // any bound address.
                if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
            }
            return false;
        },
        timeout);
}

process::process(const launch& how) {
    m_stderr_path = how.stderr_path;
    // An empty path gives the process its own temp dir, which lives and dies with this object.
    if (m_stderr_path.empty()) {
        m_own_dir.emplace();
        m_stderr_path = m_own_dir->file("stderr");
    }
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of other programs; in the child, dup2 puts copies on 0 and
    // 1 without that flag, so only those copies survive exec.
    if (how.stdin_pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0) fail("pipe");
    if (how.stdout_pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe");

    std::vector<std::string> env_text;
    // Inherited entries whose key is set in how.env are skipped, and how.env's entries are added
    // after them, so each key appears once with the launch's value.
    std::map<std::string, std::string> env = how.env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && env.count(entry.substr(0, eq)) == 0) env_text.push_back(entry);
    }
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only after env_text is complete, because growing the vector could move
    // the characters of short strings.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = how.program;
    if (how.as_user) {
        // The build may sit where that user cannot go (under /root, say): run a copy.
        if (!m_own_dir) m_own_dir.emplace();
        const std::string copy = m_own_dir->file(std::filesystem::path(program).filename().string());
        // overwrite_existing lets the same directory take the copy again, and mode 0755 lets the
        // other user read and run it.
        std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
        ::chmod(copy.c_str(), 0755);
        program = copy;
    }
    std::vector<std::string> args = how.args;
    // argv[0] is the path actually run, which is the copy when as_user is set.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Read before fork so that the child can compare it with getppid.
    const pid_t parent = ::getpid();

    m_pid = ::fork();
    if (m_pid < 0) fail("fork");
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test process died between fork and prctl, no signal would ever come, so the child
        // leaves at once; its parent is then another process.
        if (::getppid() != parent) ::_exit(127);
        // Start from plain signal dispositions and an empty mask, as a shell would.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored dispositions and a blocked mask survive exec. SIGKILL and SIGSTOP cannot be
        // changed, and those calls simply fail.
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        // O_APPEND lets several programs share one stderr file, with each write landing at its
        // end.
        const int err = ::open(m_stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        const int null_in = ::open("/dev/null", O_RDONLY);
        const int out = how.stdout_pipe ? out_pipe[1]
                        : how.stdout_path.empty()
                            ? ::open("/dev/null", O_WRONLY)
                            : ::open(how.stdout_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        ::dup2(how.stdin_pipe ? in_pipe[0] : null_in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Only 0, 1 and 2 reach the program, whatever the test runner left open.
        ::close_range(3, ~0u, 0);
        if (how.as_user) {
            // Groups and the gid are dropped while the process still has the right to drop them,
            // and setuid comes last. The gid is set to the same number as the uid.
            if (::setgroups(0, nullptr) != 0 || ::setgid(how.uid) != 0 || ::setuid(how.uid) != 0) {
                std::perror("setuid");
                ::_exit(127);
            }
        }
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails; the status is 127, as a shell gives for a program it
        // cannot run.
        std::perror(argv[0]);
        ::_exit(127);
    }
    // The parent closes the child's ends. The child then sees end of input once m_stdin is closed,
    // and read on m_stdout returns 0 once the child's output end is gone.
    if (how.stdin_pipe) {
        ::close(in_pipe[0]);
        m_stdin = in_pipe[1];
    }
    if (how.stdout_pipe) {
        ::close(out_pipe[1]);
        // The read end is made non-blocking so that read_stdout returns what is there without
        // waiting.
        m_stdout = out_pipe[0];
        ::fcntl(m_stdout, F_SETFL, O_NONBLOCK);
    }
}

process::~process() {
    // The program is stopped before its stderr is scanned, so the report includes whatever it
    // wrote on its way out.
    stop();
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_stdout >= 0) ::close(m_stdout);
    const std::string report = sanitizer_report(stderr_text());
    if (!report.empty()) {
        // ADD_FAILURE is nonfatal and does not throw out of the destructor; the report is cut to
        // its first 8000 characters.
        ADD_FAILURE() << "sanitizer report on the standard error of pid " << m_pid << " (" << m_stderr_path
                      << "):\n" << report.substr(0, 8000);
    }
}

std::optional<int> process::stop(milliseconds grace) {
    // A reaped program returns its kept status, and one that never started returns nothing.
    if (!running()) return m_status;
    ::kill(m_pid, SIGTERM);
    // SIGKILL is sent only after grace passes without an exit; the wait after it then uses kWait.
    if (!wait_exit(grace)) {
        ::kill(m_pid, SIGKILL);
        wait_exit();
    }
    return m_status;
}

// Each thread lists the children it created in /proc/<pid>/task/<tid>/children, so every thread is
// read; an unreadable task directory gives an empty list.
std::vector<pid_t> process::children() const {
    std::vector<pid_t> pids;
    const std::string task_dir = "/proc/" + std::to_string(m_pid) + "/task";
    std::error_code err;
    for (const auto& task : std::filesystem::directory_iterator(task_dir, err)) {
        const std::vector<pid_t> of_task = pids_in(task.path().string() + "/children");
        pids.insert(pids.end(), of_task.begin(), of_task.end());
    }
    return pids;
}

void process::signal(int sig) {
    // The signal is sent only while the program runs, because after reaping the pid may belong to
    // another process.
    if (running()) ::kill(m_pid, sig);
}

bool process::running() {
    // Once the status is stored, the pid is never waited on again because it has already been
    // reaped.
    if (m_status || m_pid <= 0) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; any result other than the pid,
    // including an error, leaves the program counted as running.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = status;
        return false;
    }
    return true;
}

std::optional<int> process::wait_exit(milliseconds timeout) {
    // The result of wait_until is not used, because m_status alone tells whether the program
    // ended.
    wait_until([&] { return !running(); }, timeout);
    return m_status;
}

bool process::wait_stderr(const std::string& text, milliseconds timeout, int times) const {
    return wait_until([&] { return stderr_count(text) >= times; }, timeout);
}

void process::write_stdin(const std::string& text) {
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from where it stopped.
    while (done < text.size()) {
        const ssize_t n = ::write(m_stdin, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the program has gone; what it would have read does not matter
        }
        done += static_cast<size_t>(n);
    }
}

void process::close_stdin() {
    // Closing gives the program end of input; setting -1 makes later calls do nothing and keeps
    // the destructor from closing the descriptor twice.
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
}

std::string process::read_stdout() {
    std::string text;
    if (m_stdout < 0) return text;
    char buf[4096];
    for (;;) {
        // Reads until the non-blocking pipe is empty (-1 with EAGAIN) or the program has closed it
        // (0); either case ends the loop.
        const ssize_t n = ::read(m_stdout, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return text;
}

namespace {

// Builds busprobe's command line as port, then address, then one -s per key, so keys {"k1","k2"}
// give "-s k1 -s k2". Both stdin and stdout are piped so that commands go in and messages come
// out.
launch probe_launch(const std::string& address, const std::vector<std::string>& keys, const probe::options& opts) {
    launch how;
    how.program = bin_path("busprobe");
    how.args = {"-p", std::to_string(opts.port), "-a", address};
    for (const std::string& key : keys) {
        how.args.push_back("-s");
        how.args.push_back(key);
    }
    how.stdin_pipe = true;
    how.stdout_pipe = true;
    how.as_user = opts.as_user;
    how.uid = opts.uid;
    return how;
}

}  // namespace

probe::probe(const std::string& address, const std::vector<std::string>& keys) : probe(address, keys, options()) {}

probe::probe(const std::string& address, const std::vector<std::string>& keys, const options& opts)
    : m_proc(probe_launch(address, keys, opts)) {
    // The wait also ends when the probe reports LOST or exits, so a probe that fails fast does not
    // hold the test for kWait. In those cases the constructor returns normally, and lost() or
    // proc().running() show what happened; only a time-out throws.
    if (opts.wait_ready && !wait_until([&] { return ready() || lost() || !m_proc.running(); })) {
        throw std::runtime_error("busprobe " + address + " never became ready: " + m_proc.stderr_text());
    }
}

// The probe reads its commands by line, hence the newline.
void probe::command(const std::string& line) { m_proc.write_stdin(line + "\n"); }

void probe::pump() {
    // busprobe prints blocks of lines, each ended by "----", and each block is one message.
    // m_partial keeps an unfinished last line across calls: "READY\nx\n----\nab" sets m_ready,
    // adds the message "x\n" and keeps "ab".
    m_partial += m_proc.read_stdout();
    size_t end;
    while ((end = m_partial.find('\n')) != std::string::npos) {
        const std::string line = m_partial.substr(0, end);
        m_partial.erase(0, end + 1);
        if (line == "----") {
            m_messages.push_back(m_block);
            m_block.clear();
        } else if (line == "READY" && m_block.empty()) {
            m_ready = true;
        } else if (line == "LOST" && m_block.empty()) {
            m_lost = true;
        } else {
            m_block += line + "\n";
        }
    }
}

const std::vector<std::string>& probe::messages() {
    pump();
    return m_messages;
}

int probe::count(const std::string& text) {
    int n = 0;
    // Counts the messages that contain text, not how many times it occurs.
    for (const std::string& m : messages()) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::optional<std::vector<std::string>> probe::take_until(const std::function<bool(const std::string&)>& match,
                                                         milliseconds timeout) {
    std::vector<std::string> taken;
    bool found = false;
    wait_until(
        [&] {
            pump();
            // m_taken persists across calls, so each message is handed out once. The loop stops at
            // the first match and leaves later messages for the next call; messages read before a
            // time-out stay counted as taken.
            while (!found && m_taken < m_messages.size()) {
                taken.push_back(m_messages[m_taken++]);
                found = match(taken.back());
            }
            return found;
        },
        timeout);
    if (!found) return std::nullopt;
    return taken;
}

bool probe::wait_message(const std::string& text, milliseconds timeout, int times) {
    return wait_until([&] { return count(text) >= times; }, timeout);
}

bool probe::wait_lost(milliseconds timeout) {
    return wait_until([&] { return lost(); }, timeout);
}

bool report_lines_on_hook(probe& gateway) {
    const bool resync = wait_until([&] {
        for (const std::string& m : gateway.messages()) {
            // Both texts must appear in the same message, so a resync from another source does not
            // count.
            if (m.find("(msg_switch_resync)") != std::string::npos && m.find("source: Logic #0") != std::string::npos) {
                return true;
            }
        }
        return false;
    });
    if (!resync) return false;
    // line, ring count, ringing, loop current, installed, off hook, route
    for (int line = 0; line < 12; ++line) {
        // One command goes out per line, 0 through 11, and each marks its line as installed and on
        // hook.
        gateway.command("info msg_usb_line_status i:" + std::to_string(line) + " i:0 b:0 b:0 b:1 b:0 i:0");
    }
    return true;
}

// Creates the directory and its parents; an existing directory is accepted.
module_path::module_path(const std::string& dir) : m_dir(dir) { std::filesystem::create_directories(dir); }

// The script appends its shell's pid to <name>.starts before exec, so each start adds one line.
// Paths go inside single quotes, so they must not contain a single quote themselves.
void module_path::install(const std::string& name, const std::string& exec_line) {
    // exec keeps the pid, so the switch signals the stand-in itself.
    write_file(m_dir + "/" + name,
               "#!/bin/sh\necho $$ >> '" + m_dir + "/" + name + ".starts'\nexec " + exec_line + "\n", 0755);
}

void module_path::install_exiting(const std::string& name) {
    install(name, "'" + bin_path("nubra_fake_module") + "' exit");
}

void module_path::install_sleeper(const std::string& name) {
    // The fake module's first argument picks its behaviour; the sleep and stubborn modes get the
    // .ready file to append their pid to.
    install(name, "'" + bin_path("nubra_fake_module") + "' sleep '" + m_dir + "/" + name + ".ready'");
}

void module_path::install_stubborn(const std::string& name) {
    install(name, "'" + bin_path("nubra_fake_module") + "' stubborn '" + m_dir + "/" + name + ".ready'");
}

void module_path::install_probe(const std::string& name, const std::string& address,
                                const std::vector<std::string>& keys) {
    // No -p is passed here, unlike probe_launch, so busprobe uses its own default port.
    std::string line = "'" + bin_path("busprobe") + "' -a " + address;
    for (const std::string& key : keys) line += " -s " + key;
    // With stdin at its end the probe takes no commands and lives as long as its link.
    line += " >> '" + m_dir + "/" + name + ".out' < /dev/null";
    install(name, line);
}

// A missing file, meaning no start yet, gives an empty list.
std::vector<pid_t> module_path::starts(const std::string& name) const { return pids_in(m_dir + "/" + name + ".starts"); }

bool module_path::wait_starts(const std::string& name, size_t count, milliseconds timeout) const {
    // count is a running total of starts, so waiting for a restart means asking for one more than
    // the starts already seen.
    return wait_until([&] { return starts(name).size() >= count; }, timeout);
}

std::vector<pid_t> module_path::ready(const std::string& name) const { return pids_in(m_dir + "/" + name + ".ready"); }

bool module_path::wait_ready(const std::string& name, size_t count, milliseconds timeout) const {
    return wait_until([&] { return ready(name).size() >= count; }, timeout);
}

std::unique_ptr<process> start_switch(const std::string& stderr_path, const std::vector<std::string>& args,
                                      std::map<std::string, std::string> env) {
    launch how;
    how.program = bin_path("hubrik");
    how.args = args;
    // emplace keeps any BASE_PORT or PORT the caller already set, while the wait below still
    // checks port 31337.
    env.emplace("BASE_PORT", "31337");
    env.emplace("PORT", "31337");
    how.env = std::move(env);
    how.stderr_path = stderr_path;
    auto hub = std::make_unique<process>(how);
    // When this throws, hub is destroyed as the exception leaves, which stops the switch.
    if (!wait_listening(31337)) throw std::runtime_error("hubrik does not listen: " + hub->stderr_text());
    return hub;
}

std::unique_ptr<process> start_module(const std::string& program, const std::string& stderr_path,
                                      std::map<std::string, std::string> env) {
    launch how;
    how.program = bin_path(program);
    // Unlike start_switch, operator[] overrides a PORT given by the caller, and nothing waits for
    // the module to connect.
    env["PORT"] = "31337";
    how.env = std::move(env);
    how.stderr_path = stderr_path;
    return std::make_unique<process>(how);
}

int connect_loopback(int port, const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // from must be an IPv4 dotted address. Binding with port 0 lets the kernel choose the local
    // port, and any 127.x address lies on lo once it is up.
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            throw std::runtime_error(std::string("bind ") + from + ": " + std::strerror(errno));
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // The descriptor is closed on each failure path before throwing, so the caller gets either a
    // connected socket or an exception.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        throw std::runtime_error("connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    }
    return fd;
}

}  // namespace e2e
