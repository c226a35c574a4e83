// The unit's start-up script (tools/unit/init.d/app) as the run command and the GUI use it:
// the CONFIG_ keys of /var/cfg/rc.app reach the switch's environment, the ring-safe switch
// as the gateway reads it, nothing else of the file does; stop ends the switch and every
// module it started, and start what an earlier start left behind, touching nothing outside
// that process group; status tells whether the switch of the last start runs; commands
// wait for one another. A stand-in hubrik records what it was given and starts a "module"
// of its own.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kScript = std::string(NUBRA_SOURCE_DIR) + "/tools/unit/init.d/app";

class AppScript : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::enter_private_namespaces();
        e2e::overlay_over("/var", tmp.file("var"));
        std::filesystem::create_directories("/var/cfg");
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(state);
        install_switch("sleep 1000");
    }

    // The stand-in starts the module command in the background, as the switch does, then waits.
    void install_switch(const std::string& module) {
        e2e::write_file(bin + "/hubrik",
                        "#!/bin/sh\nenv > '" + tmp.file("env") + ".tmp'\necho \"$@\" > '" + tmp.file("args") +
                            "'\n" + module + " &\necho $! > '" + tmp.file("module") + "'\nmv '" + tmp.file("env") +
                            ".tmp' '" + tmp.file("env") + "'\nwait\n",
                        0755);
    }

    std::unique_ptr<e2e::process> app_async(const std::string& action) {
        e2e::launch how;
        how.program = kScript;
        how.args = {action};
        how.env = {{"NUBRA_BIN", bin}, {"NUBRA_STATE", state}};
        return std::make_unique<e2e::process>(how);
    }

    // Runs the script with the action; returns its exit status.
    int app(const std::string& action) {
        const auto status = app_async(action)->wait_exit();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    // Starts the unit and waits until its stand-in switch has started its module.
    void start_unit() {
        std::filesystem::remove(tmp.file("env"));
        ASSERT_EQ(app("start"), 0);
        ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(tmp.file("env")); }));
    }
    pid_t switch_pid() const { return std::stoi(e2e::read_file(state + "/run/app.pid")); }
    pid_t module_pid() const { return std::stoi(e2e::read_file(tmp.file("module"))); }

    static bool ended(pid_t pid) { return !e2e::alive(pid); }

    std::vector<std::string> config_env() const {
        std::vector<std::string> lines;
        std::istringstream in(e2e::read_file(tmp.file("env")));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("CONFIG_", 0) == 0 || line.rfind("PATH=", 0) == 0 || line.rfind("LD_PRELOAD=", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The CONFIG_ lines among them, in the order the switch had them.
    std::vector<std::string> config_keys() const {
        std::vector<std::string> config;
        for (const std::string& line : config_env()) {
            if (line.rfind("CONFIG_", 0) == 0) config.push_back(line);
        }
        return config;
    }

    e2e::temp_dir tmp;
    std::string bin = tmp.file("bin");
    std::string state = tmp.file("state");
};

TEST_F(AppScript, StartPassesTheConfigKeysAndStopEndsTheGroup) {
    e2e::write_file("/var/cfg/rc.app",
                    "CONFIG_GUI_PASSWORD=two words\nCONFIG_LINE3=2\nCONFIG_RING_SAFE=1\nLD_PRELOAD=/x.so\n"
                    "PATH=/nowhere\nCONFIG_BAD-KEY=1\nnot a setting\nCONFIG_CLUSTER_ID=7");
    ASSERT_EQ(app("start"), 0);
    ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(tmp.file("env")); }));
    EXPECT_EQ(e2e::read_file(tmp.file("args")), "-x -u\n");
    const std::vector<std::string> env = config_env();
    const std::vector<std::string> want = {"CONFIG_CLUSTER_ID=7", "CONFIG_GUI_PASSWORD=two words", "CONFIG_LINE3=2",
                                           "CONFIG_RING_SAFE=yes"};
    std::vector<std::string> config = config_keys();
    std::sort(config.begin(), config.end());
    EXPECT_EQ(config, want);
    for (const std::string& line : env) {
        EXPECT_NE(line.rfind("LD_PRELOAD=", 0), 0u) << line;
        if (line.rfind("PATH=", 0) == 0) {
            EXPECT_EQ(line.rfind("PATH=" + bin + ":", 0), 0u) << line;
        }
    }

    const pid_t module = std::stoi(e2e::read_file(tmp.file("module")));
    ASSERT_EQ(app("stop"), 0);
    EXPECT_NE(::kill(module, 0), 0) << "the switch's module outlived the stop: "
                                     << e2e::read_file("/proc/" + std::to_string(module) + "/stat");
    EXPECT_FALSE(std::filesystem::exists(state + "/run/app.pid"));
}

TEST_F(AppScript, RingSafeZeroAndNoFileStartAlike) {
    struct run_case {
        const char* name;
        const char* file;  // nullptr: no rc.app
        std::vector<std::string> config;
    };
    const run_case cases[] = {
        {"ring safe off", "CONFIG_RING_SAFE=0\n", {"CONFIG_RING_SAFE=0"}},
        {"no settings file", nullptr, {}},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tmp.file("env"));
        std::filesystem::remove("/var/cfg/rc.app");
        if (c.file) e2e::write_file("/var/cfg/rc.app", c.file);
        ASSERT_EQ(app("start"), 0);
        ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(tmp.file("env")); }));
        EXPECT_EQ(config_keys(), c.config);
        ASSERT_EQ(app("stop"), 0);
    }
}

// The switch was killed and left its module behind, the way the gateway outlives it: stop
// ends the orphan, and so does the next start before it starts a new switch.
TEST_F(AppScript, StopAndStartEndTheGroupOfASwitchThatDied) {
    for (const char* action : {"stop", "start"}) {
        SCOPED_TRACE(action);
        start_unit();
        EXPECT_EQ(app("status"), 0);
        const pid_t hub = switch_pid();
        const pid_t orphan = module_pid();
        ASSERT_EQ(::kill(hub, SIGKILL), 0);
        ASSERT_TRUE(e2e::wait_until([&] { return ended(hub); }));
        ASSERT_FALSE(ended(orphan));
        EXPECT_EQ(app("status"), 1) << "a dead switch runs no unit, whatever it left behind";

        std::filesystem::remove(tmp.file("env"));
        ASSERT_EQ(app(action), 0);
        EXPECT_TRUE(ended(orphan)) << "the module of a dead switch outlived " << action;
        if (std::string(action) == "start") {
            ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(tmp.file("env")); }));
            EXPECT_NE(module_pid(), orphan);
            ASSERT_EQ(app("stop"), 0);
        }
        EXPECT_FALSE(std::filesystem::exists(state + "/run/app.pid"));
    }
}

// A module that ignores SIGTERM does not keep the unit from stopping.
TEST_F(AppScript, StopKillsAModuleThatIgnoresTerm) {
    install_switch("sh -c \"trap '' TERM; touch '" + tmp.file("deaf") + "'; exec sleep 1000\"");
    start_unit();
    ASSERT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(tmp.file("deaf")); }));
    const pid_t deaf = module_pid();
    ASSERT_EQ(app("stop"), 0);
    EXPECT_TRUE(ended(deaf));
}

// A command waits while another holds the lock: the switch starts only once it is released.
TEST_F(AppScript, CommandsWaitForTheLock) {
    std::filesystem::create_directories(state + "/run");
    const int lock = ::open((state + "/run/app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(lock, &st), 0);
    // A waiter on this lock shows in /proc/locks as "-> FLOCK ... <dev>:<inode> ...".
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    const auto waiting = [&] {
        std::istringstream locks(e2e::read_file("/proc/locks"));
        for (std::string line; std::getline(locks, line);) {
            if (line.find(" -> ") != std::string::npos && line.find(inode) != std::string::npos) return true;
        }
        return false;
    };

    auto start = app_async("start");
    ASSERT_TRUE(e2e::wait_until([&] { return waiting() || !start->running(); }));
    ASSERT_TRUE(start->running()) << "start did not wait for the lock";
    EXPECT_FALSE(std::filesystem::exists(tmp.file("args")));
    ::close(lock);
    ASSERT_TRUE(start->wait_exit());
    EXPECT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(tmp.file("env")); }));
    ASSERT_EQ(app("stop"), 0);
}

// The pid file may name a program that is no switch of the unit (its pid was reused): it
// leads no group, so neither command touches it, and start starts the unit.
TEST_F(AppScript, CommandsLeaveProcessesOutsideTheGroup) {
    for (const char* action : {"stop", "start"}) {
        SCOPED_TRACE(action);
        e2e::launch how;
        how.program = "/bin/sleep";
        how.args = {"1000"};
        e2e::process outsider(how);
        std::filesystem::create_directories(state + "/run");
        e2e::write_file(state + "/run/app.pid", std::to_string(outsider.pid()) + "\n");
        EXPECT_EQ(app("status"), 1) << "a program outside the unit is no switch of it";
        std::filesystem::remove(tmp.file("env"));
        ASSERT_EQ(app(action), 0);
        EXPECT_TRUE(outsider.running()) << action << " ended a process outside the unit";
        if (std::string(action) == "start") {
            EXPECT_TRUE(e2e::wait_until([&] { return std::filesystem::exists(tmp.file("env")); }));
            ASSERT_EQ(app("stop"), 0);
        }
    }
}

}  // namespace
