#include "messaging/ipc_loop.h"

#include "bus_fixture.h"
#include "messaging/logger.h"
#include "messaging/module_main.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A loop whose clock follows a script; it stops once the script is used up.
class scripted_loop : public component<ipc_loop> {
public:
    scripted_loop(int period_ms, std::vector<time_t> script) : component(address(6, 0, -1)), m_script(std::move(script)) {
        set_period(period_ms);
        set_clock([this] {
            const time_t now = m_script[m_next];
            if (++m_next == m_script.size()) stop();
            return now;
        });
    }
    void tick(time_t now) override { ticks.push_back(now); }
    void on_fd_ready(int fd) override { ++ready[fd]; }

    std::vector<time_t> ticks;
    std::map<int, int> ready;

private:
    std::vector<time_t> m_script;
    size_t m_next = 0;
};

// A pipe that always has data, so every wait returns at once.
struct busy_pipe {
    busy_pipe() {
        if (::pipe(fds) == 0) {
            const ssize_t n = ::write(fds[1], "x", 1);
            (void)n;
        }
    }
    ~busy_pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

TEST(LoopTest, TicksWhenWholeSecondsOfThePeriodHavePassed) {
    struct Case {
        int period;
        std::vector<time_t> clock;
        std::vector<time_t> ticks;
    };
    const Case cases[] = {
        {5000, {100, 101, 104, 105, 109, 110, 111}, {100, 105, 110}},
        {250, {100, 100, 100, 101}, {100, 100, 100, 101}},
        {1500, {100, 100, 101, 102}, {100, 101, 102}},
    };
    for (const Case& c : cases) {
        busy_pipe p;
        scripted_loop loop(c.period, c.clock);
        loop.watch(p.fds[0], true, false);
        loop.run();
        EXPECT_EQ(loop.ticks, c.ticks) << "period " << c.period;
    }
}

TEST(LoopTest, DescriptorReadyBothWaysGetsOneCallPerPass) {
    busy_pipe p;
    scripted_loop loop(5000, {1, 2, 3});
    loop.watch(p.fds[0], true, false);
    loop.watch(p.fds[1], true, true);  // the write end is always writable
    loop.run();
    EXPECT_EQ(loop.ready[p.fds[0]], 3);
    EXPECT_EQ(loop.ready[p.fds[1]], 3);
}

TEST(LoopTest, NegativeDescriptorsAreRefused_HighOnesAreServed) {
    busy_pipe p;
    const int high = ::fcntl(p.fds[0], F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high, 1024);
    scripted_loop loop(5000, {1, 2});
    EXPECT_FALSE(loop.watch(-1, true, false));
    EXPECT_TRUE(loop.watch(high, true, false));
    loop.run();
    ::close(high);
    EXPECT_EQ(loop.ready[high], 2);
}

// An owner that closes another ready descriptor from its handler is not called for it.
TEST(LoopTest, DescriptorUnwatchedDuringThePassIsNotCalled) {
    busy_pipe p;
    class unwatching : public scripted_loop {
    public:
        using scripted_loop::scripted_loop;
        void on_fd_ready(int fd) override {
            scripted_loop::on_fd_ready(fd);
            if (fd == first) watch(second, false, false);
        }
        int first = -1, second = -1;
    };
    unwatching loop(5000, {1});
    loop.first = p.fds[0];
    loop.second = p.fds[1];
    loop.watch(p.fds[0], true, false);
    loop.watch(p.fds[1], false, true);
    loop.run();
    EXPECT_EQ(loop.ready[p.fds[0]], 1);
    EXPECT_EQ(loop.ready.count(p.fds[1]), 0u);
}

TEST(LoopTest, UnwatchedDescriptorIsNoLongerServed) {
    busy_pipe p;
    scripted_loop loop(5000, {1, 2, 3});
    loop.watch(p.fds[0], true, false);
    loop.watch(p.fds[1], false, true);
    loop.watch(p.fds[1], false, false);
    EXPECT_FALSE(loop.watched(p.fds[1]));
    loop.run();
    EXPECT_EQ(loop.ready[p.fds[0]], 3);
    EXPECT_EQ(loop.ready.count(p.fds[1]), 0u);
}

// A loop on the real clock that counts its passes.
class counting_loop : public component<ipc_loop> {
public:
    counting_loop() : component(address(6, 0, -1)) {
        set_clock([this] {
            ++passes;
            return std::time(nullptr);
        });
    }
    std::atomic<int> passes{0};
};

TEST(LoopTest, SigusrOneInterruptsSelectOnly_SigtermEndsTheLoop) {
    counting_loop loop;
    loop.set_period(120000);  // without signals a pass lasts two minutes
    const pthread_t main_thread = pthread_self();
    std::atomic<bool> done{false};
    // Each signal is sent again until it has had its effect: one that arrives before the
    // loop waits only sets the flag, and a loaded machine may be that slow.
    std::thread signaller([&] {
        while (loop.passes == 0) {
            pthread_kill(main_thread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(ipc_loop::m_running) << "SIGUSR1 must not stop the loop";
        while (!done) {
            pthread_kill(main_thread, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    loop.run();
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    signaller.join();
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_GE(loop.passes, 2) << "a pass ended by SIGUSR1, then the loop went on until SIGTERM";
}

// SIGTERM that lands after the loop checked its flag but before it waits (here: before
// the pass begins) must still end the wait at once, not after a whole period.
TEST(LoopTest, SigtermBeforeTheWaitEndsItAtOnce) {
    counting_loop loop;
    loop.set_period(120000);
    raise(SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    loop.run_once(120000);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(ipc_loop::m_running);
    ipc_loop::m_running = 1;
    EXPECT_LT(took, std::chrono::seconds(60));
}

// A watched descriptor closed behind the loop's back: logged once, no longer waited on,
// and the loop goes back to sleeping for its period instead of waking at once. Three
// passes: the first finds the closed descriptor, each later one must wait its period (a
// slow machine only makes them longer).
TEST(LoopTest, ClosedWatchedDescriptorIsLoggedOnceAndForgotten) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::ostringstream err;
    g_log.set_error_stream(&err);
    counting_loop loop;
    loop.set_period(100);
    loop.set_clock([&loop] {
        if (++loop.passes == 3) loop.stop();
        return std::time(nullptr);
    });
    loop.watch(fds[0], true, false);
    ::close(fds[0]);
    ::close(fds[1]);
    const auto start = std::chrono::steady_clock::now();
    loop.run();
    const auto took = std::chrono::steady_clock::now() - start;
    g_log.set_error_stream(&std::cerr);
    EXPECT_FALSE(loop.watched(fds[0]));
    const std::string line = "Watched descriptor " + std::to_string(fds[0]) + " was closed; no longer waiting on it";
    const std::string log = err.str();
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";
    EXPECT_GE(took, std::chrono::milliseconds(150)) << "the later passes waited, they did not spin";
}

// A module whose switch cannot be reached, or goes away, logs why at ERROR and its body
// returns 0: only what escapes the body makes main() fail.
TEST(ModuleMainTest, LosingTheSwitchEndsTheBodyWithStatusZero) {
    struct Case {
        const char* name;
        bool switch_answers;
        const char* logged;
    };
    const Case cases[] = {
        {"no switch listens", false, "connect to 127.0.0.1:"},
        {"the switch closes the link", true, "Lost connection to Switch #0 Room -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        g_log.set_error_stream(&err);
        auto hub = std::make_unique<base::socket_stream>();
        module_options options;
        options.port = listen_on_loopback(*hub);
        if (!c.switch_answers) hub.reset();
        std::thread closer([&] {
            if (!hub) return;
            base::socket_stream link;
            hub->accept(link);  // and closes it at once
        });
        component<ipc_loop> module(address(6, 0, -1));
        EXPECT_EQ(run_module(module, options), 0);
        closer.join();
        g_log.set_error_stream(&std::cerr);
        EXPECT_NE(err.str().find(c.logged), std::string::npos) << err.str();
    }
}

// The modules' options, read by the parser the switch shares; every call scans afresh.
TEST(ModuleMainTest, OptionsAndPortFromTheEnvironment) {
    struct Case {
        std::vector<std::string> args;
        const char* env_port;
        std::string port;
        unsigned instance;
    };
    const Case cases[] = {
        {{}, nullptr, "31337", 0},
        {{}, "4000", "4000", 0},
        {{"-p", "5000", "-n", "3"}, "4000", "5000", 3},
        {{"-d", "-x", "-n2"}, nullptr, "31337", 2},
        {{"-p"}, nullptr, "31337", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"module"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        if (c.env_port != nullptr) {
            ::setenv("PORT", c.env_port, 1);
        } else {
            ::unsetenv("PORT");
        }
        const module_options o = read_module_options(static_cast<int>(words.size()), argv.data());
        EXPECT_EQ(o.port, c.port) << words.size();
        EXPECT_EQ(o.instance, c.instance) << words.size();
    }
    ::unsetenv("PORT");
}

}  // namespace
