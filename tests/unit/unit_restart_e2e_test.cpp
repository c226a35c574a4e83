// The whole unit as tools/run starts it: the run command itself (in a mount namespace of its
// own inside the test's private namespaces, without install or build) with this build's
// programs and the device simulators its snippets start. A call is put on air through an
// XML client; then one program of the unit is killed with SIGKILL. Whatever ended comes
// back, the call stays on air (the telephone simulator sees no on-hook command for its
// line), a new XML client sees it on air, and one gateway drives the devices. The gateway's
// dump lands in the run's own /tmp, never in the one the run was started from. The ready
// message says whether remote clients get in, without showing the password.
#include "tests/harness/e2e.h"
#include "tools/simulators/device_rig.h"
#include "xmlserver/tests/xml_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kRun = std::string(NUBRA_SOURCE_DIR) + "/tools/run";
const char* const kPrograms[] = {"hubrik", "porvik", "tarvik", "dirkan", "melvor", "webrin"};

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
bool is_tick(const std::string& f) { return f.rfind("<timer_tick ", 0) == 0; }

std::string link_of(const std::string& path) {
    std::error_code err;
    return std::filesystem::read_symlink(path, err).string();
}

// The live processes running `name` in this test's network namespace: only the unit's.
std::vector<pid_t> pids_of(const std::string& name) {
    const std::string own_net = link_of("/proc/self/ns/net");
    std::vector<pid_t> pids;
    std::error_code err;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", err)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (e2e::read_file("/proc/" + pid + "/comm") != name + "\n" || !e2e::alive(std::stoi(pid))) continue;
        if (link_of("/proc/" + pid + "/ns/net") != own_net) continue;
        pids.push_back(std::stoi(pid));
    }
    return pids;
}

// tools/run started as a test's peer would start it, and stopped (Ctrl-C's SIGTERM) at the end.
// `rc_app`, when given, is the settings file the unit starts with.
class whole_unit {
public:
    explicit whole_unit(const char* rc_app = nullptr) : m_tmp(sim::private_temp_dir()) {
        if (rc_app) {
            std::filesystem::create_directories(state() + "/cfg");
            e2e::write_file(state() + "/cfg/rc.app", rc_app, 0600);
        }
        e2e::launch how;
        how.program = "/usr/bin/unshare";
        how.args = {"--mount", "--propagation", "private", kRun};
        how.env = {{"NUBRA_RUN_INSIDE", "1"},
                   {"NUBRA_BIN", std::filesystem::path(e2e::bin_path("hubrik")).parent_path().string()},
                   {"NUBRA_STATE", state()},
                   {"NUBRA_SIM_DIR", m_tmp->file("sim")},
                   {"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""}};
        how.stdout_path = m_tmp->file("run.out");
        how.stderr_path = m_tmp->file("run.err");
        m_run = std::make_unique<e2e::process>(how);
        if (!e2e::wait_until([&] { return has(e2e::read_file(how.stdout_path), "Ctrl-C stops it."); })) {
            throw std::runtime_error("the unit did not come up: " + m_run->stderr_text() + app_log());
        }
    }

    ~whole_unit() {
        m_run->stop();
        const std::string report = e2e::sanitizer_report(app_log());
        if (!report.empty()) ADD_FAILURE() << "sanitizer report in the unit's log:\n" << report.substr(0, 8000);
    }

    e2e::process& run() { return *m_run; }
    std::string ready_message() const { return e2e::read_file(m_tmp->file("run.out")); }
    std::string state() const { return m_tmp->file("state"); }
    std::string app_log() const { return e2e::read_file(state() + "/log/app.log"); }
    std::string telco_log() const { return e2e::read_file(m_tmp->file("sim/telco.log")); }

    // A command to the telephone simulator, as tools/sim gives it; returns its answer.
    std::string telco(const std::vector<std::string>& words) {
        e2e::launch how;
        how.program = e2e::bin_path("simctl");
        how.args = {m_tmp->file("sim/telco.sock")};
        how.args.insert(how.args.end(), words.begin(), words.end());
        how.stdout_path = m_tmp->file("simctl.out");
        std::filesystem::remove(how.stdout_path);
        e2e::process simctl(how);
        simctl.wait_exit();
        return e2e::read_file(how.stdout_path);
    }

private:
    std::unique_ptr<e2e::temp_dir> m_tmp;
    std::unique_ptr<e2e::process> m_run;
};

// An XML client logged in from this machine; `replay` gets what the server sent before
// the login reply: the state it holds.
std::unique_ptr<e2e::xml_client> xml_login(std::vector<std::string>* replay = nullptr) {
    if (!e2e::wait_listening(8080)) throw std::runtime_error("webrin does not listen");
    auto client = std::make_unique<e2e::xml_client>();
    client->set_skip(is_tick);
    client->send("<login username=\"console\" id=\"console\"/>");
    auto frames =
        client->until([](const std::string& f) { return has(f, "<login ") && has(f, "success=\"true\""); });
    if (!frames) throw std::runtime_error("no login");
    if (replay) *replay = *frames;
    return client;
}

std::function<bool(const std::string&)> line_status(const std::string& line_id, const std::string& status) {
    return [=](const std::string& f) {
        return has(f, "<line_status ") && has(f, "status=\"" + status + "\" line_id=\"" + line_id + "\"");
    };
}

class UnitRestart : public ::testing::TestWithParam<const char*> {};

TEST_P(UnitRestart, CallStaysOnAirWhenAProgramIsKilled) {
    const std::string killed = GetParam();
    whole_unit unit;
    auto console = xml_login();
    unit.telco({"ring", "3"});
    ASSERT_TRUE(console->until(line_status("2", "ringing"))) << unit.app_log();
    console->send("<change_line_state line_id=\"2\" command=\"air\"/>");
    ASSERT_TRUE(e2e::wait_until([&] { return has(unit.telco_log(), "line 3 off hook on hybrid #1"); }))
        << unit.telco_log();
    const size_t aired = unit.telco_log().size();

    std::map<std::string, pid_t> before;
    for (const char* program : kPrograms) {
        const std::vector<pid_t> pids = pids_of(program);
        ASSERT_EQ(pids.size(), 1u) << program;
        before[program] = pids[0];
    }
    console.reset();
    ASSERT_EQ(::kill(before[killed], SIGKILL), 0);
    if (killed == "hubrik") {
        EXPECT_TRUE(unit.run().wait_stderr("run: the switch (pid " + std::to_string(before[killed]) +
                                           ") ended; starting the unit again"))
            << unit.run().stderr_text();
    }
    // Back: one of each program, the killed one new (all of them after the switch).
    const auto back = [&] {
        for (const char* program : kPrograms) {
            const std::vector<pid_t> pids = pids_of(program);
            if (pids.size() != 1) return false;
            if ((program == killed || killed == "hubrik") && pids[0] == before[program]) return false;
        }
        return true;
    };
    ASSERT_TRUE(e2e::wait_until(back)) << "porvik: " << pids_of("porvik").size() << "\n" << unit.app_log();

    // A new client sees the call on air (in the replay at its login, or once the line logic
    // has told webrin), and so does every program: a new ring, seen through all of them,
    // shows that what they did on starting has reached the devices.
    std::vector<std::string> replay;
    auto again = xml_login(&replay);
    std::string line3 = "none";
    for (const std::string& f : replay) {
        if (has(f, "<line_status ") && has(f, "line_id=\"2\"")) line3 = f;
    }
    if (!line_status("2", "on air")(line3)) {
        EXPECT_TRUE(again->until(line_status("2", "on air"))) << "line 3 as a new client sees it: " << line3;
    }
    unit.telco({"ring", "5"});
    EXPECT_TRUE(again->until(line_status("4", "ringing"))) << unit.app_log();

    EXPECT_FALSE(has(unit.telco_log().substr(aired), "line 3 on hook")) << unit.telco_log().substr(aired);
    EXPECT_TRUE(has(unit.telco({"status"}), "line 3 off hook on hybrid #1")) << unit.telco({"status"});
    EXPECT_EQ(pids_of("porvik").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachProgram, UnitRestart, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The gateway's dump after a device failure goes to the run's own /tmp.
TEST(UnitRun, DeviceDumpStaysInTheRun) {
    whole_unit unit;
    const std::string run_tmp = "/proc/" + std::to_string(unit.run().pid()) + "/root/tmp";
    unit.telco({"close"});
    EXPECT_TRUE(e2e::wait_until([&] { return has(e2e::read_file(run_tmp + "/usberror.log"), "### dmesg"); }))
        << unit.app_log();
    EXPECT_FALSE(std::filesystem::exists("/tmp/usberror.log"));
}

// The ready message says whether remote clients get in, as a remote login then finds, and
// never shows the password.
struct remote_case {
    const char* name;
    const char* rc_app;  // nullptr: no settings file
    bool accepted;
};

const char kPassword[] = "s3cret word";
const remote_case kRemoteCases[] = {
    {"NoSettingsFile", nullptr, false},
    {"NoPassword", "CONFIG_LINE1=2\n", false},
    {"EmptyPassword", "CONFIG_GUI_PASSWORD=\n", false},
    {"Password", "CONFIG_LINE1=2\nCONFIG_GUI_PASSWORD=s3cret word\n", true},
};

class UnitReadyMessage : public ::testing::TestWithParam<remote_case> {};

TEST_P(UnitReadyMessage, SaysWhetherRemoteClientsGetIn) {
    const remote_case& c = GetParam();
    whole_unit unit(c.rc_app);
    const std::string ready = unit.ready_message();
    EXPECT_EQ(has(ready, "Remote clients log in with the password CONFIG_GUI_PASSWORD of " + unit.state() +
                             "/cfg/rc.app"),
              c.accepted)
        << ready;
    EXPECT_EQ(has(ready, "Remote clients are refused"), !c.accepted) << ready;
    EXPECT_FALSE(has(ready, kPassword)) << ready;
    EXPECT_FALSE(has(unit.run().stderr_text(), kPassword)) << unit.run().stderr_text();

    // 127.0.0.2 stands in for a remote host.
    e2e::xml_client far("127.0.0.2");
    far.set_skip(is_tick);
    far.send(std::string("<login username=\"far\" id=\"far\" password=\"") + kPassword + "\"/>");
    const auto frames = far.until([](const std::string& f) { return has(f, "<login "); });
    ASSERT_TRUE(frames) << unit.app_log();
    EXPECT_EQ(has(frames->back(), "success=\"true\""), c.accepted) << frames->back();
}

INSTANTIATE_TEST_SUITE_P(Settings, UnitReadyMessage, ::testing::ValuesIn(kRemoteCases),
                         [](const ::testing::TestParamInfo<remote_case>& info) { return std::string(info.param.name); });

}  // namespace
