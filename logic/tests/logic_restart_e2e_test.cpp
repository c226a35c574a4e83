// A restart of tarvik with calls in progress: the simulators behind the device paths, a
// real hubrik that starts and supervises porvik, tarvik and webrin (-x -u; bus probes
// stand in for the control-surface and audio modules), and an XML client that brings a
// call to each state on a line of its own. tarvik then dies by SIGKILL and the switch
// starts it again: every call must stay where it was, on the interface and for the client.
// The same holds when the gateway is stopped while tarvik restarts, so that tarvik's wait
// for the hardware ends without a report, and a new gateway comes only after it. A caller
// who hangs up meanwhile is not kept on the line.
#include "tests/harness/e2e.h"
#include "tools/simulators/device_rig.h"
#include "xmlserver/tests/xml_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool is_tick(const std::string& f) { return f.rfind("<timer_tick ", 0) == 0; }

const std::string kLogicUp = "Registering module Logic #0 Room -1";

class unit {
public:
    unit() : m_tmp(sim::private_temp_dir()) {
        std::filesystem::create_directories(m_tmp->file("mnt/cf"));
        e2e::bind_over(m_tmp->file("mnt"), "/mnt");
        e2e::overlay_over("/var", m_tmp->file("var"));
        std::filesystem::create_directories("/var/cfg");
        m_devices = std::make_unique<sim::device_rig>(
            m_tmp->path(), sim::device_rig::options{{"--cadence", "150,250"}, {"0:studio"}});

        const std::string bin = m_tmp->file("bin");
        e2e::module_path stand_ins(bin);
        for (const char* program : {"porvik", "tarvik", "webrin"})
            std::filesystem::create_symlink(e2e::bin_path(program), bin + "/" + program);
        stand_ins.install_probe("dirkan", "7,0,-1");
        stand_ins.install_probe("melvor", "5,0,-1");
        m_hub = e2e::start_switch(m_tmp->file("hubrik.err"), {"-x", "-u"}, {{"PATH", bin + ":/usr/bin:/bin"}});
        // A link wakes the switch's first pass, which starts the modules then rather
        // than at the end of its first 5 s wait.
        m_probe = std::make_unique<e2e::probe>("8,0,-1", std::vector<std::string>{});
        if (!m_hub->wait_stderr("Registering module USB #0 Room -1") || !m_hub->wait_stderr(kLogicUp) ||
            !e2e::wait_listening(8080)) {
            throw std::runtime_error("the unit did not come up: " + m_hub->stderr_text());
        }
    }

    ~unit() {
        m_probe.reset();
        m_hub.reset();
        m_devices.reset();
    }

    e2e::process& hub() { return *m_hub; }
    e2e::probe& probe() { return *m_probe; }
    e2e::process& telco() { return m_devices->telco(); }
    void tell_telco(const std::string& line) { m_devices->telco_command(line); }

    // The interface's log from `from` on, once the gateway has handled every line state
    // sent so far: it has once it has handled a resync sent after them.
    std::string telco_log_once_driven(size_t from) {
        const std::string asked = ": status request";
        const int requests = telco().stderr_count(asked);
        probe().command("info msg_switch_resync");
        EXPECT_TRUE(telco().wait_stderr(asked, e2e::kWait, requests + 1)) << telco().stderr_text();
        return telco().stderr_text().substr(from);
    }

    // The running module of that program, a child of the switch.
    pid_t child(const std::string& program) const {
        for (pid_t child : m_hub->children()) {
            std::string comm = e2e::read_file("/proc/" + std::to_string(child) + "/comm");
            if (comm == program + "\n") return child;
        }
        return -1;
    }
    pid_t tarvik() const { return child("tarvik"); }

private:
    std::unique_ptr<e2e::temp_dir> m_tmp;
    std::unique_ptr<sim::device_rig> m_devices;
    std::unique_ptr<e2e::process> m_hub;
    std::unique_ptr<e2e::probe> m_probe;
};

// On-hook commands the interface received for a line, in a stretch of its log.
int on_hook_commands(const std::string& log, int line) {
    std::istringstream in(log);
    std::string row;
    int n = 0;
    while (std::getline(in, row)) n += has(row, " RX ") && has(row, "line " + std::to_string(line) + " on hook");
    return n;
}

// One call per row, each on a line of its own.
struct call_case {
    int line;             // as the interface numbers it, from 1
    std::string command;  // from the XML client
    std::string route;    // as the interface shows it
    std::string status;   // as the XML client shows it
};

const call_case kCalls[] = {
    {3, "air", "hybrid #1", "on air"},
    {4, "hold", "hold audio", "on hold"},
    {5, "handset", "handset #1", "on handset"},
};

// Logs the client in as the console; timer ticks are skipped from then on.
void log_in(e2e::xml_client& client) {
    client.set_skip(is_tick);
    client.send("<login username=\"console\" id=\"console\"/>");
    ASSERT_TRUE(client.until([](const std::string& f) { return has(f, "<login ") && has(f, "success=\"true\""); }));
}

std::string line_id_of(const call_case& c) { return "line_id=\"" + std::to_string(c.line - 1) + "\""; }

bool is_line_status(const std::string& f, const call_case& c) {
    return f.rfind("<line_status ", 0) == 0 && has(f, line_id_of(c));
}

TEST(LogicRestart, KeepsEveryCallWhereItWas) {
    unit u;
    e2e::xml_client client;
    ASSERT_NO_FATAL_FAILURE(log_in(client));
    client.send("<set_handset_id id=\"0\"/>");  // handset #1

    for (const call_case& c : kCalls) {
        u.tell_telco("ring " + std::to_string(c.line));
        ASSERT_TRUE(client.until([&c](const std::string& f) { return is_line_status(f, c) && has(f, "ringing"); }))
            << c.status << u.hub().stderr_text();
        client.send("<change_line_state " + line_id_of(c) + " command=\"" + c.command + "\"/>");
        ASSERT_TRUE(u.telco().wait_stderr("line " + std::to_string(c.line) + " off hook on " + c.route))
            << u.telco().stderr_text();
        ASSERT_TRUE(client.until([&c](const std::string& f) {
            return is_line_status(f, c) && has(f, "status=\"" + c.status + "\"");
        })) << c.status;
    }

    const pid_t tarvik = u.tarvik();
    ASSERT_GT(tarvik, 0) << "no tarvik among the switch's children";
    const size_t before_kill = u.telco().stderr_text().size();
    ASSERT_EQ(::kill(tarvik, SIGKILL), 0);
    ASSERT_TRUE(u.hub().wait_stderr(kLogicUp, e2e::kWait, 2)) << u.hub().stderr_text();

    // The new tarvik's system status comes before anything it publishes about a line:
    // the first status of each line after it is what the new tarvik made of the call.
    ASSERT_TRUE(client.until([](const std::string& f) { return f.rfind("<system_status ", 0) == 0; }));
    std::map<int, std::string> again;
    while (again.size() < std::size(kCalls)) {
        auto f = client.next();
        ASSERT_TRUE(f) << u.hub().stderr_text();
        for (const call_case& c : kCalls)
            if (is_line_status(*f, c)) again.emplace(c.line, *f);
    }
    for (const call_case& c : kCalls)
        EXPECT_TRUE(has(again[c.line], "status=\"" + c.status + "\"")) << again[c.line];

    const std::string after_kill = u.telco_log_once_driven(before_kill);
    for (const call_case& c : kCalls) EXPECT_EQ(on_hook_commands(after_kill, c.line), 0) << c.status << "\n" << after_kill;
}

// A caller on hold hangs up while tarvik is away (stopped, then killed): the new tarvik
// finds the line off hook with no loop current, and once the interface's DIP switches say
// that a call whose far end is gone is dropped (they come after the lines), it drops it.
TEST(LogicRestart, ACallerWhoHungUpMeanwhileIsDropped) {
    const call_case held{3, "hold", "hold audio", "on hold"};
    unit u;
    u.tell_telco("dip 4 on");
    e2e::xml_client client;
    ASSERT_NO_FATAL_FAILURE(log_in(client));
    u.tell_telco("ring 3");
    ASSERT_TRUE(client.until([&held](const std::string& f) { return is_line_status(f, held) && has(f, "ringing"); }));
    client.send("<change_line_state " + line_id_of(held) + " command=\"hold\"/>");
    ASSERT_TRUE(u.telco().wait_stderr("line 3 off hook on hold audio")) << u.telco().stderr_text();

    const pid_t tarvik = u.tarvik();
    ASSERT_GT(tarvik, 0);
    ASSERT_EQ(::kill(tarvik, SIGSTOP), 0);
    u.tell_telco("hangup 3");
    ASSERT_EQ(::kill(tarvik, SIGKILL), 0);
    ASSERT_TRUE(u.hub().wait_stderr(kLogicUp, e2e::kWait, 2)) << u.hub().stderr_text();

    ASSERT_TRUE(client.until([](const std::string& f) { return f.rfind("<system_status ", 0) == 0; }));
    ASSERT_TRUE(client.until([&held](const std::string& f) {
        return is_line_status(f, held) && has(f, "status=\"on hook (idle)\"");
    })) << u.hub().stderr_text();
    ASSERT_TRUE(u.telco().wait_stderr("line 3 on hook")) << u.telco().stderr_text();
}

// Stop the gateway, kill tarvik, let the new tarvik's wait end with no report (its lines
// start idle and are published so), then kill the stopped gateway: the new one reports
// what the interface holds before it takes any line state, and no caller is hung up.
TEST(LogicRestart, AGatewayThatComesAfterTheWaitHangsUpNoCall) {
    const call_case calls[] = {
        {1, "air", "hybrid #1", "on air"},
        {2, "hold", "hold audio", "on hold"},
        {8, "air", "hybrid #2", "on air"},
    };
    // The auto attendant answers line 6 on channel 0 and the message plays on; after the
    // restart no audio module speaks, so the call found there goes on hold.
    const call_case attendant{6, "", "hold audio", "on hold"};

    unit u;
    e2e::xml_client client;
    ASSERT_NO_FATAL_FAILURE(log_in(client));

    for (const call_case& c : calls) {
        u.tell_telco("ring " + std::to_string(c.line));
        ASSERT_TRUE(client.until([&c](const std::string& f) { return is_line_status(f, c) && has(f, "ringing"); }));
        client.send("<change_line_state " + line_id_of(c) + " command=\"" + c.command + "\"/>");
        ASSERT_TRUE(client.until([&c](const std::string& f) {
            return is_line_status(f, c) && has(f, "status=\"" + c.status + "\"");
        })) << c.status;
    }
    u.probe().command("info msg_audio_status n:0 i:2 b:0 b:1");
    client.send("<change_global_state state=\"aa\" enabled=\"true\"/>");
    ASSERT_TRUE(client.until([](const std::string& f) { return has(f, "<system_status ") && has(f, "aa_enabled=\"true\""); }));
    u.tell_telco("ring 6");
    ASSERT_TRUE(u.telco().wait_stderr("line 6 off hook on auto attendant")) << u.telco().stderr_text();
    for (const call_case& c : calls)
        ASSERT_TRUE(u.telco().wait_stderr("line " + std::to_string(c.line) + " off hook on " + c.route));

    const pid_t porvik = u.child("porvik");
    const pid_t tarvik = u.tarvik();
    ASSERT_GT(porvik, 0);
    ASSERT_GT(tarvik, 0);
    const size_t before = u.telco().stderr_text().size();
    ASSERT_EQ(::kill(porvik, SIGSTOP), 0);
    ASSERT_EQ(::kill(tarvik, SIGKILL), 0);
    ASSERT_TRUE(u.hub().wait_stderr(kLogicUp, e2e::kWait, 2)) << u.hub().stderr_text();
    // The new tarvik's wait is over once it publishes line 1 idle.
    const call_case& first = calls[0];
    ASSERT_TRUE(client.until([&first](const std::string& f) {
        return is_line_status(f, first) && has(f, "status=\"on hook (idle)\"");
    })) << u.hub().stderr_text();

    ASSERT_EQ(::kill(porvik, SIGKILL), 0);
    ASSERT_TRUE(u.hub().wait_stderr("Registering module USB #0 Room -1", e2e::kWait, 2)) << u.hub().stderr_text();

    std::vector<call_case> expected(std::begin(calls), std::end(calls));
    expected.push_back(attendant);
    for (const call_case& c : expected) {
        ASSERT_TRUE(client.until([&c](const std::string& f) {
            return is_line_status(f, c) && has(f, "status=\"" + c.status + "\"");
        })) << "line " << c.line << " should be " << c.status << "\n" << u.telco().stderr_text().substr(before);
    }

    const std::string after = u.telco_log_once_driven(before);
    for (const call_case& c : expected) EXPECT_EQ(on_hook_commands(after, c.line), 0) << c.status << "\n" << after;
    EXPECT_TRUE(has(after, "line 6 off hook on hold audio")) << after;
}

}  // namespace
