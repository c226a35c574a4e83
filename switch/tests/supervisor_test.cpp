// The supervisor driven round by round with scripted processes: every wait, signal and
// start it makes, and every line it logs, in order.
#include "messaging/catalogue.h"
#include "messaging/connection.h"
#include "messaging/logger.h"
#include "switch/hubrik.h"
#include "switch/switch_options.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How a started process behaves.
enum fate {
    // spawn marks such a process dead from the start, so the first wait after it reports it gone.
    exits,         // has ended before the next look
    obeys_term,    // ends on SIGTERM or SIGKILL at once
    // send_signal only marks it dying; the next wait turns that into dead but still answers 0, and
    // the wait after that reaps it.
    lingers,       // ends on a signal, but the wait right after the kill still sees it
    ignores_term,  // ends on SIGKILL only
};

class fake_ops : public process_ops {
public:
    explicit fake_ops(std::vector<std::string>& log) : m_log(log) {}

    // Indexed by how many starts came before, clamped to the last entry: with {obeys_term, exits},
    // pid 100 obeys and pids 101 onward exit.
    std::vector<fate> fates{obeys_term};  // of successive starts; the last one repeats
    // When set, a dead child is marked reaped without a "gone" line, and that wait and every later
    // one for it logs "echild" and fails with ECHILD.
    bool handler_reaps = false;           // the SIGCHLD handler gets every child first
    bool fork_fails = false;

    // Answers as a non-blocking wait for one pid: 0 while it runs, the pid once after it has died,
    // then -1 with ECHILD; each call is logged as "wait <pid>" with "gone" or "echild" when that
    // applies.
    pid_t wait_nohang(pid_t pid, int& error) override {
        // An unknown pid gets a default entry here, so it reads as a running process.
        proc& p = m_procs[pid];
        // A lingering process turns dead only at this look, which still falls through to the plain
        // "wait" line and returns 0.
        if (p.dying) {
            p.dying = false;
            p.dead = true;
        } else if (p.dead && !p.reaped) {
            p.reaped = true;
            // With handler_reaps the reap is silent and falls through to the ECHILD branch below.
            if (!handler_reaps) {
                m_log.push_back("wait " + std::to_string(pid) + " gone");
                return pid;
            }
        }
        if (p.reaped) {
            m_log.push_back("wait " + std::to_string(pid) + " echild");
            error = ECHILD;
            return -1;
        }
        m_log.push_back("wait " + std::to_string(pid));
        return 0;
    }

    int send_signal(pid_t pid, int signal) override {
        // Were the handler free to reap the child between the wait and the kill, its pid
        // could already belong to another process.
        sigset_t now;
        // A null new set only reads the current mask without changing it.
        sigprocmask(SIG_BLOCK, nullptr, &now);
        EXPECT_TRUE(sigismember(&now, SIGCHLD)) << "SIGCHLD must be held back while signalling";
        m_log.push_back("kill " + std::to_string(pid) + " " + std::to_string(signal));
        proc& p = m_procs[pid];
        // Any signal starts a lingering process dying, whatever its number.
        if (p.f == lingers) p.dying = true;
        // ignores_term survives signal 15 and dies on 9, which the "ignores SIGTERM" scenario
        // expects as two rounds of kills.
        if (p.f == obeys_term || (p.f == ignores_term && signal == SIGKILL)) p.dead = true;
        return 0;
    }

    // Pids count up from 100, so the first start of each scenario is the pid 100 that kTerm and
    // kKill name.
    pid_t spawn(const std::string& program, int priority, int& error) override {
        if (fork_fails) {
            m_log.push_back("spawn " + program + " failed");
            error = EAGAIN;
            return -1;
        }
        // Records read from options carry priority 0, and the table test checks that default.
        EXPECT_EQ(priority, 0);
        const pid_t pid = m_next++;
        // Example: fates {exits} on the third start gives min(2, 0), so the single entry repeats.
        const fate f = fates[std::min(m_started++, fates.size() - 1)];
        // An exits process is dead from the moment it starts.
        m_procs[pid] = proc{f, f == exits};
        m_last = pid;
        m_log.push_back("spawn " + program + "=" + std::to_string(pid));
        return pid;
    }

    // Kills the process without a signal, as a crash would; used by the 'D' round step.
    void dies(pid_t pid) { m_procs[pid].dead = true; }
    pid_t last() const { return m_last; }

private:
    struct proc {
        fate f = obeys_term;
        bool dead = false;
        bool reaped = false;
        bool dying = false;
    };
    std::vector<std::string>& m_log;
    std::map<pid_t, proc> m_procs;
    pid_t m_next = 100;
    pid_t m_last = -1;
    size_t m_started = 0;
};

// Turns a logger level into the prefix of each captured line; any level not listed shows as DEBUG.
const char* level_name(int level) {
    switch (level) {
        case CRIT: return "CRIT";
        case ERROR: return "ERROR";
        case WARN: return "WARN";
        case INFO: return "INFO";
        default: return "DEBUG";
    }
}

class Supervisor : public ::testing::Test {
protected:
    // Cleared so each test starts without a ROOM variable inherited from the environment.
    void SetUp() override { ::unsetenv("ROOM"); }
    // Also called by hand between table cases, so each case starts with a fresh hub and link.
    void TearDown() override {
        m_link_peer.reset();
        m_hub.reset();
        g_log.set_error_stream(&std::cerr);
    }

    // A switch on a free port whose log lines land in m_log as "LEVEL text".
    hubrik& make(const hubrik::records& records) {
        // The hub holds a raw pointer to m_ops, so Scenarios replaces m_ops only after TearDown
        // has reset the hub.
        m_hub = std::make_unique<hubrik>(0, "0", records, m_ops.get());
        // Log output goes to m_quiet instead of stderr; the publisher below copies each line into
        // m_log, interleaved with the fake's own entries.
        g_log.set_error_stream(&m_quiet);
        g_log.set_publisher([this](int level, const std::string&, const std::string&, const std::string& text) {
            m_log.push_back(std::string(level_name(level)) + " " + text);
        });
        return *m_hub;
    }

    hubrik& make_porvik() {
        hubrik::records records;
        records[porvik()].program = "porvik";
        return make(records);
    }

    // The same address that -u gives porvik.
    static address porvik() { return address(MODULE_USB, 0, -1); }

    // The module connects and registers as a module does.
    void register_module(const address& a) {
        // A socket pair stands in for an accepted link; m_link_peer holds the other end open, so
        // the hub's link stays up until drop_link.
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto* ours = new base::sockbuf(4096);
        ours->stream().attach(fds[0]);
        m_link_peer = std::make_unique<base::sockbuf>(4096);
        m_link_peer->stream().attach(fds[1]);
        m_link = m_hub->add_connection(ours);
        ASSERT_NE(m_link, nullptr);
        msg_switch_register reg;
        reg.source = a;
        reg.dest = m_hub->own_address();
        reg.module_address = a;
        reg.registering = true;
        // Handed to the hub as if read from the link, with the module's own address as source and
        // the hub's as destination.
        m_hub->deliver(m_link, &reg);
    }

    void drop_link() {
        m_hub->drop_connection(m_link);
        m_link = nullptr;
        // Closing the peer end after the drop matches the order of a link closing under a running
        // module.
        m_link_peer.reset();
    }

    // Everything logged or done since the last call, joined with '|'.
    std::string take_log() {
        std::string out;
        // An empty log gives "", which is what a round step with an empty expect compares against.
        for (const std::string& s : m_log) out += (out.empty() ? "" : "|") + s;
        m_log.clear();
        return out;
    }

    std::vector<std::string> m_log;
    std::unique_ptr<fake_ops> m_ops = std::make_unique<fake_ops>(m_log);
    std::ostringstream m_quiet;
    std::unique_ptr<hubrik> m_hub;
    connection* m_link = nullptr;
    std::unique_ptr<base::sockbuf> m_link_peer;
};

// Before each round: '-' nothing, 'R' the module registers, 'L' its link drops while it
// runs, 'D' it dies and so its link drops.
struct round_step {
    char event;
    // Every log entry and fake call of the round after the event, joined with '|'.
    std::string expect;
};

struct scenario {
    const char* name;
    // Copied into fake_ops before the hub is built, like the two flags below.
    std::vector<fate> fates;
    bool handler_reaps;
    bool fork_fails;
    std::vector<round_step> rounds;
};

// pid 100 is the first start, the one the signal scenarios escalate against.
const char* const kTerm = "ERROR Killing module porvik (pid 100) with SIGTERM";
const char* const kKill = "CRIT Killing module porvik (pid 100) with SIGKILL";

std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "|") + p;
    return out;
}

// Built once on first call; each entry is a fate script plus the expected log of every round.
const std::vector<scenario>& scenarios() {
    // Example, "crashes at every start": each round reaps the previous start and spawns again, and
    // the CRIT line comes before the fourth start (pid 103) only. In the registered case pid 100
    // runs, registers, then dies; 101 to 103 exit quietly and the CRIT line comes before 104, so
    // the count started over from the registered run.
    static const std::vector<scenario> all = {
        {"crashes at every start: the fourth start is reported once", {exits}, false, false,
         {{'-', "spawn porvik=100"},
          {'-', "wait 100 gone|spawn porvik=101"},
          {'-', "wait 101 gone|spawn porvik=102"},
          {'-', "wait 102 gone|CRIT Can't restart module porvik|spawn porvik=103"},
          {'-', "wait 103 gone|spawn porvik=104"},
          {'-', "wait 104 gone|spawn porvik=105"}}},
        {"a child reaped by the SIGCHLD handler counts as gone", {exits}, true, false,
         {{'-', "spawn porvik=100"}, {'-', "wait 100 echild|spawn porvik=101"}}},
        {"never registers and obeys SIGTERM at once", {obeys_term}, false, false,
         {{'-', "spawn porvik=100"},
          {'-', join({"wait 100", kTerm, "kill 100 15", "wait 100 gone", "spawn porvik=101"})}}},
        {"never registers and takes a while to end", {lingers}, false, false,
         {{'-', "spawn porvik=100"},
          {'-', join({"wait 100", kTerm, "kill 100 15", "wait 100"})},
          {'-', "wait 100 gone|spawn porvik=101"}}},
        {"never registers and ignores SIGTERM", {ignores_term}, false, false,
         {{'-', "spawn porvik=100"},
          {'-', join({"wait 100", kTerm, "kill 100 15", "wait 100"})},
          {'-', join({"wait 100", kKill, "kill 100 9", "wait 100 gone", "spawn porvik=101"})}}},
        {"registered: left alone, and its count falls back so three restarts are quiet", {obeys_term, exits},
         false, false,
         {{'-', "spawn porvik=100"},
          {'R', "INFO Registering module USB #0 Room -1"},
          {'-', ""},
          {'D', "wait 100 gone|ERROR Lost connection to USB #0 Room -1|spawn porvik=101"},
          {'-', "wait 101 gone|spawn porvik=102"},
          {'-', "wait 102 gone|spawn porvik=103"},
          {'-', "wait 103 gone|CRIT Can't restart module porvik|spawn porvik=104"}}},
        {"link dropped while the module runs: SIGTERM at once", {ignores_term}, false, false,
         {{'-', "spawn porvik=100"},
          {'R', "INFO Registering module USB #0 Room -1"},
          {'L', join({"wait 100", kTerm, "kill 100 15", "wait 100", "ERROR Lost connection to USB #0 Room -1",
                      "wait 100", kKill, "kill 100 9", "wait 100 gone", "spawn porvik=101"})}}},
        {"a link dropped before any start signals nobody", {obeys_term}, false, false,
         {{'R', "INFO Registering module USB #0 Room -1"},
          {'L', "ERROR Lost connection to USB #0 Room -1|spawn porvik=100"}}},
        {"fork fails: logged and tried again next round", {obeys_term}, false, true,
         {{'-', "spawn porvik failed|ERROR Fork failed, can't start porvik"},
          {'-', "spawn porvik failed|ERROR Fork failed, can't start porvik"}}},
    };
    return all;
}

// Each scenario gets a new fake and hub; the clock starts at 1000 and moves 5 seconds per round,
// so the first tick is at 1005.
TEST_F(Supervisor, Scenarios) {
    for (const scenario& s : scenarios()) {
        SCOPED_TRACE(s.name);
        m_ops = std::make_unique<fake_ops>(m_log);
        m_ops->fates = s.fates;
        m_ops->handler_reaps = s.handler_reaps;
        m_ops->fork_fails = s.fork_fails;
        hubrik& hub = make_porvik();
        time_t now = 1000;
        int n = 0;
        for (const round_step& r : s.rounds) {
            SCOPED_TRACE("round " + std::to_string(++n));
            switch (r.event) {
                case 'R': register_module(porvik()); break;
                case 'L': drop_link(); break;
                case 'D':
                    // The process is marked dead before its link drops, so the round's wait finds
                    // it gone before the lost-connection line.
                    m_ops->dies(m_ops->last());
                    drop_link();
                    break;
                default: break;
            }
            hub.tick(now += 5);
            EXPECT_EQ(take_log(), r.expect);
            // Pairs with the check in send_signal: SIGCHLD is held only around the kill step and
            // must be unblocked after every tick.
            sigset_t mask;
            sigprocmask(SIG_BLOCK, nullptr, &mask);
            EXPECT_FALSE(sigismember(&mask, SIGCHLD)) << "SIGCHLD is let through again after the kill step";
        }
        // Resets the hub before the next scenario replaces m_ops.
        TearDown();
    }
}

// Spawns follow the order of the records, porvik first, the same order the options table shows for
// -x -u.
TEST_F(Supervisor, RoundsGoInAddressOrder) {
    // Writable arrays, since read_switch_options takes char**.
    char prog[] = "hubrik", x[] = "-x", u[] = "-u";
    char* argv[] = {prog, x, u, nullptr};
    // argc 3 counts the words but not the terminating null.
    hubrik& hub = make(read_switch_options(3, argv).modules);
    hub.tick(1005);
    EXPECT_EQ(take_log(), "spawn porvik=100|spawn melvor=101|spawn tarvik=102|spawn dirkan=103|spawn webrin=104");
}

struct options_case {
    std::vector<std::string> args;
    const char* base_port;  // null: unset
    const char* port;
    unsigned instance;
    const char* programs;  // in address order
};

TEST(SwitchOptions, Table) {
    const options_case cases[] = {
        {{}, nullptr, "31337", 0, ""},
        {{}, "5000", "5000", 0, ""},
        {{"-x"}, nullptr, "31337", 0, "melvor tarvik dirkan webrin"},
        {{"-u"}, nullptr, "31337", 0, "porvik"},
        {{"-x", "-u", "-x"}, nullptr, "31337", 0, "porvik melvor tarvik dirkan webrin"},
        {{"-n", "2", "-p", "4000"}, "5000", "4000", 2, ""},
        {{"-d", "-q", "-xu"}, nullptr, "31337", 0, "porvik melvor tarvik dirkan webrin"},
    };
    ::unsetenv("ROOM");
    // Example: {"-x", "-u", "-x"} gives five programs, not nine, because a repeated -x reassigns
    // the same four addresses; "-d -q -xu" ignores the unknown -q and reads -xu as both options.
    for (const options_case& c : cases) {
        std::string args_text;
        std::vector<std::string> words = {"hubrik"};
        for (const std::string& a : c.args) {
            words.push_back(a);
            args_text += a + " ";
        }
        SCOPED_TRACE(args_text);
        std::vector<char*> argv;
        // The pointers point into words, which must outlive argv.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // A null base_port unsets the variable, so the default port shows through.
        if (c.base_port != nullptr) {
            ::setenv("BASE_PORT", c.base_port, 1);
        } else {
            ::unsetenv("BASE_PORT");
        }
        const switch_options o = read_switch_options(static_cast<int>(words.size()), argv.data());
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.instance, c.instance);
        std::string programs;
        // Every record must keep the defaults of a record made with only its program set.
        for (const auto& [where, record] : o.modules) {
            programs += (programs.empty() ? "" : " ") + record.program;
            EXPECT_EQ(where.number, 0u);
            EXPECT_EQ(where.room, -1);
            EXPECT_EQ(record.start_count, 0);
            EXPECT_EQ(record.pid, -1);
            EXPECT_EQ(record.last_signal, -1);
            EXPECT_EQ(record.priority, 0);
        }
        EXPECT_EQ(programs, c.programs);
    }
    ::unsetenv("BASE_PORT");
}

// Traffic for another room goes to the proxy of room 0, queued without a flush.
TEST_F(Supervisor, OtherRoomsGoToTheProxy) {
    struct route_case {
        const char* name;
        bool proxy_registered;
        address dest;
        bool routed;
    };
    // Only a destination in a room other than the hub's own, with a proxy registered at room 0, is
    // routed.
    const route_case cases[] = {
        {"another room, proxy registered", true, address(MODULE_LOGIC, 0, 5), true},
        {"another room, no proxy", false, address(MODULE_LOGIC, 0, 5), false},
        {"own room never goes to the proxy", true, address(MODULE_LOGIC, 0, -1), false},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        hubrik& hub = make({});
        if (c.proxy_registered) register_module(address(MODULE_PROXY, 0, 0));
        msg_log_level request;
        request.source = address(MODULE_XML, 0, -1);
        request.dest = c.dest;
        request.level = 7;
        // route reports whether the message was queued anywhere.
        EXPECT_EQ(hub.route(&request, c.dest), c.routed);
        if (c.proxy_registered) {
            // Queued bytes on the proxy's link show the message went there.
            EXPECT_EQ(m_link->pending_send() > 0, c.routed);
            // A zero timeout poll that finds nothing readable at the peer shows the bytes were
            // queued and not yet written.
            pollfd p = {m_link_peer->fd(), POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 0), 0) << "written before the loop found the link writable";
        }
        TearDown();
    }
}

// Running out of descriptors while accepting is logged, and the switch accepts again
// from its next tick.
TEST_F(Supervisor, AcceptFailureIsSurvived) {
    hubrik& hub = make({});
    sockaddr_in where{};
    socklen_t len = sizeof where;
    // The port was chosen by the kernel, since the hub was made with port "0".
    ASSERT_EQ(::getsockname(hub.listening_fd(), reinterpret_cast<sockaddr*>(&where), &len), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connect completes against the listen backlog, leaving one accept pending.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);

    // The sanitizers' type checks need descriptors of their own the first time they meet
    // a type; let them meet the logger's before there are none to spare.
    g_log << "warm " << std::string("up");
    // Flushed before the limit is lowered, per the comment above.
    g_log.flush(ERROR);
    take_log();

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor, so every descriptor below it is in use; a soft limit
    // equal to it leaves none to allocate. Example: with 0 to 6 open, the limit becomes 7 and
    // accept fails with EMFILE.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The failure must be caught and logged, not thrown out of the handler.
    EXPECT_NO_THROW(hub.on_fd_ready(hub.listening_fd()));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The text is strerror's message for EMFILE.
    EXPECT_EQ(take_log(), "ERROR Accept failed: Too many open files");
    EXPECT_EQ(hub.first_connection(), nullptr);

    // The client still waits in the backlog, so once the limit is restored the next tick and
    // readiness accept it.
    hub.tick(1005);
    hub.on_fd_ready(hub.listening_fd());
    EXPECT_NE(hub.first_connection(), nullptr);
    ::close(client);
}

}  // namespace
