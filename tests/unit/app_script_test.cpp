// The unit's start-up script (tools/unit/init.d/app) as the run command and the GUI use it:
// the CONFIG_ keys of /var/cfg/rc.app reach the switch's environment, the ring-safe switch
// as the gateway reads it, nothing else of the file does; stop ends the switch and every
// module it started. A stand-in hubrik records what it was given.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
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
        // The stand-in starts a "module" of its own, as the switch does, then waits.
        e2e::write_file(bin + "/hubrik",
                        "#!/bin/sh\nenv > '" + tmp.file("env") + ".tmp'\necho \"$@\" > '" + tmp.file("args") +
                            "'\nsleep 1000 &\necho $! > '" + tmp.file("module") + "'\nmv '" + tmp.file("env") +
                            ".tmp' '" + tmp.file("env") + "'\nwait\n",
                        0755);
    }

    // Runs the script with the action; returns its exit status.
    int app(const std::string& action) {
        e2e::launch how;
        how.program = kScript;
        how.args = {action};
        how.env = {{"NUBRA_BIN", bin}, {"NUBRA_STATE", state}};
        e2e::process p(how);
        const auto status = p.wait_exit();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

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

}  // namespace
