// The monitor as a technician sees it: a real hubrik and tarvik, and the monitor in a
// tmux pane (80x24 unless a test says otherwise). A bus probe at the gateway's address (USB #0) sends hardware reports
// and log lines and reads what the monitor asks of the line logic.
//
// tmux runs on a socket in the test's own directory, inside the test's private
// namespaces, so the monitor reaches this test's switch only. The pane runs a small shell
// script that notes the terminal settings before and after the monitor, and its status.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kLineStatus = "21msg_logic_line_status";
const std::string kLineCommand = "29msg_control_change_line_state";
const std::string kLineFlags = "29msg_control_change_line_flags";
const std::string kResync = "17msg_switch_resync";

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The text of a row from a column on, counting cells rather than bytes (the pane draws
// the panels' borders as multi-byte characters).
std::string cells(const std::string& row, size_t column, size_t count) {
    size_t start = 0, cell = 0;
    auto next = [&](size_t i) {
        ++i;
        while (i < row.size() && (static_cast<unsigned char>(row[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    for (; start < row.size() && cell < column; ++cell) start = next(start);
    size_t end = start;
    for (size_t n = 0; end < row.size() && n < count; ++n) end = next(end);
    return row.substr(start, end - start);
}

// One tmux server with one pane, 24 rows high, running the monitor.
class pane {
public:
    // `input` is what the monitor reads instead of the pane's terminal ("" for the pane).
    pane(const e2e::temp_dir& dir, const std::string& input = "", int columns = 80) : m_dir(dir) {
        // The inner shell notes its pid and becomes the monitor. TERM=screen spells
        // standout (italics, ESC [3m) unlike reverse video (ESC [7m).
        e2e::write_file(dir.file("pane.sh"),
                        "cd " + dir.path() + "\n"
                        "stty -g >tty.before\n"
                        "sh -c 'echo $$ >monitor.pid; exec env TERM=screen " + e2e::bin_path("monitor") +
                            " 2>monitor.err" + (input.empty() ? "" : " <" + input) + "'\n"
                        "echo $? >monitor.status\n"
                        "stty -g >tty.after\n"
                        "sleep 600\n");
        tmux("new-session -d -x " + std::to_string(columns) + " -y 24 -s unit 'sh " + dir.file("pane.sh") + "'");
    }
    // The monitor ends first, by SIGTERM like any way out, and only then the pane: a pane
    // that goes first hangs up the monitor's terminal while the sanitizer's exit check runs,
    // which leaves the process spinning. A sanitizer report on its standard error fails
    // the test.
    ~pane() {
        const std::string pid = e2e::read_file(m_dir.file("monitor.pid"));
        if (!pid.empty() && e2e::read_file(m_dir.file("tty.after")).empty()) {
            ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
            wait_status();
        }
        const std::string report = e2e::sanitizer_report(errors());
        if (!report.empty()) ADD_FAILURE() << "monitor: " << report;
        tmux("kill-server");
    }

    std::string tmux(const std::string& args) const {
        return run("tmux -S " + m_dir.file("tmux.sock") + " -f /dev/null " + args + " 2>&1");
    }
    // The screen's rows, as text (attributes: with escape sequences).
    std::vector<std::string> rows(bool attributes = false) const {
        std::istringstream in(tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t unit"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string text(bool attributes = false) const {
        std::string all;
        for (const std::string& row : rows(attributes)) all += row + "\n";
        return all;
    }
    bool wait_text(const std::string& wanted) const {
        return e2e::wait_until([&] { return text().find(wanted) != std::string::npos; });
    }
    void keys(const std::string& keys) const { tmux("send-keys -t unit -l '" + keys + "'"); }
    void resize(int rows, int columns) const {
        tmux("resize-window -t unit -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

    pid_t monitor_pid() const {
        std::string pid;
        e2e::wait_until([&] { return !(pid = e2e::read_file(m_dir.file("monitor.pid"))).empty(); });
        return static_cast<pid_t>(std::stol(pid));
    }
    // The monitor's exit status, once it has ended and the terminal settings are noted.
    std::string wait_status() const {
        e2e::wait_until([&] { return !e2e::read_file(m_dir.file("tty.after")).empty(); });
        return e2e::read_file(m_dir.file("monitor.status"));
    }
    bool terminal_restored() const {
        const std::string before = e2e::read_file(m_dir.file("tty.before"));
        return !before.empty() && before == e2e::read_file(m_dir.file("tty.after"));
    }
    std::string errors() const { return e2e::read_file(m_dir.file("monitor.err")); }

private:
    const e2e::temp_dir& m_dir;
};

class MonitorE2E : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::enter_private_namespaces();
        hub = e2e::start_switch(dir.file("hubrik.err"));
        gateway = std::make_unique<e2e::probe>(
            "4,0,-1", std::vector<std::string>{kLineStatus, kLineCommand, kLineFlags, kResync});
        tarvik = e2e::start_module("tarvik", dir.file("tarvik.err"));
        ASSERT_TRUE(e2e::report_lines_on_hook(*gateway)) << "tarvik sent no resync";
        ASSERT_TRUE(gateway->wait_message("line #11 is ")) << "tarvik published no lines";
    }

    // Waits for the request the keys sent, and checks it came once. The switch keeps the
    // order of the monitor's frames, so a repeat would have come before the next request.
    void expect_request(const std::string& body) {
        ASSERT_TRUE(gateway->wait_message(body)) << body;
        EXPECT_EQ(gateway->count(body), 1) << body;
    }

    e2e::temp_dir dir;
    std::unique_ptr<e2e::process> hub, tarvik;
    std::unique_ptr<e2e::probe> gateway;
};

TEST_F(MonitorE2E, ScreenShowsTheStatusTheLinesAndTheLog) {
    pane screen(dir);
    ASSERT_TRUE(screen.wait_text(" Lines: 12  AA: ")) << screen.text();
    const std::vector<std::string> rows = screen.rows();
    ASSERT_EQ(rows.size(), 24u);
    // Four panels a band, the log below the third band.
    for (int band = 0; band < 3; ++band)
        for (int slot = 0; slot < 4; ++slot) {
            const std::string title = " Line " + std::to_string(band * 4 + slot + 1) + " ";
            EXPECT_EQ(rows[1 + 6 * band].find(title), static_cast<size_t>(20 * slot + 3)) << title;
        }
    EXPECT_EQ(rows[19].find(" Event Log "), 3u);

    // Line 3 rings twice on the hold audio route; a log line appears in the log.
    gateway->command("info msg_usb_line_status i:2 i:2 b:1 b:0 b:1 b:0 i:0");
    gateway->command("info msg_log_msg i:6 s:Probe s:12:00:00 s:hello%20from%20the%20bus");
    ASSERT_TRUE(screen.wait_text(" ring #2 ")) << screen.text();
    ASSERT_TRUE(screen.wait_text("12:00:00 Probe: hello from the bus")) << screen.text();
    const std::vector<std::string> after = screen.rows();
    // Line 3's panel is the third of the first band: its inside starts at row 2, column 41.
    EXPECT_EQ(cells(after[2], 42, 16), "      hold audio") << after[2];
    EXPECT_EQ(cells(after[3], 41, 18), " hook   installed ") << after[3];
    EXPECT_EQ(cells(after[4], 41, 16), " loop   ring #2 ") << after[4];
    EXPECT_EQ(cells(after[5], 41, 17), " lock   priority ") << after[5];
}

TEST_F(MonitorE2E, PriorityOverrideShowsInStandoutOnly) {
    pane screen(dir);
    ASSERT_TRUE(screen.wait_text(" Lines: 12  AA: ")) << screen.text();
    const std::string plain = screen.rows(true)[5];
    // Line 1's logic status with both priority marks, as the line logic would publish it.
    // The pane's terminal spells standout as italics (ESC [3m) and reverse as ESC [7m.
    gateway->command("info msg_logic_line_status i:0 i:-1 b:1 b:0 i:0 i:0 b:0 b:1 i:0 b:0");
    ASSERT_TRUE(e2e::wait_until([&] { return screen.rows(true)[5] != plain; }));
    const std::string marked = screen.rows(true)[5];
    EXPECT_NE(marked.find("\x1b[3m priority "), std::string::npos) << marked;
    EXPECT_EQ(marked.find("\x1b[7m priority "), std::string::npos) << marked;
    EXPECT_EQ(marked.find("\x1b[7m"), std::string::npos) << "nothing else is marked: " << marked;
}

TEST_F(MonitorE2E, KeysSendOneRequestEachAndTheLinesFollow) {
    pane screen(dir);
    ASSERT_TRUE(screen.wait_text(" Lines: 12  AA: ")) << screen.text();

    screen.keys("03b");  // busy out line 3
    expect_request("line #2 on device #0 (unknown)\nchange state to busy-out");
    EXPECT_TRUE(gateway->wait_message("line #2 is disabled (busied out)"));

    screen.keys("1");  // a selection split across two reads
    screen.keys("2l");  // lock line 12
    expect_request("line #11 on device #0 (unknown)\nchange state to locked");

    screen.keys("0pa");  // on air, the highest priority line
    expect_request("highest priority line on device #0 (unknown)\nchange state to on-air");
}

TEST_F(MonitorE2E, EveryWayOutGivesTheTerminalBack) {
    struct way_out {
        const char* name;
        int signal;              // 0: by keys or input
        const char* keys;
        const char* input;       // what the monitor reads instead of the pane
    };
    const way_out ways[] = {
        {"q", 0, "q", ""},
        {"end of input", 0, "", "/dev/null"},
        {"SIGHUP", SIGHUP, "", ""},
        {"SIGINT", SIGINT, "", ""},
        {"SIGTERM", SIGTERM, "", ""},
    };
    for (const way_out& way : ways) {
        e2e::temp_dir own;
        pane screen(own, way.input);
        if (!*way.input) {
            ASSERT_TRUE(screen.wait_text(" Lines: 12  AA: ")) << way.name;
        }
        if (way.signal) ::kill(screen.monitor_pid(), way.signal);
        if (*way.keys) screen.keys(way.keys);
        EXPECT_EQ(screen.wait_status(), "0\n") << way.name;
        EXPECT_TRUE(screen.terminal_restored()) << way.name;
        EXPECT_EQ(screen.text().find(" Line 1 "), std::string::npos) << way.name << "\n" << screen.text();
    }
}

TEST_F(MonitorE2E, ALostSwitchEndsTheMonitorAndGivesTheTerminalBack) {
    pane screen(dir);
    ASSERT_TRUE(screen.wait_text(" Lines: 12  AA: ")) << screen.text();
    hub->signal(SIGTERM);
    EXPECT_EQ(screen.wait_status(), "0\n");
    EXPECT_TRUE(screen.terminal_restored());
    EXPECT_NE(screen.errors().find("Idiot Light #0 Room -1: "), std::string::npos) << screen.errors();
}

// Titles of the 12 panels where an 80-column terminal has them: four a band.
bool panels_at_80_columns(const std::vector<std::string>& rows) {
    if (rows.size() < 19) return false;
    for (int n = 0; n < 12; ++n) {
        const std::string title = " Line " + std::to_string(n + 1) + " ";
        if (rows[1 + 6 * (n / 4)].find(title) != static_cast<size_t>(20 * (n % 4) + 3)) return false;
    }
    return true;
}

TEST_F(MonitorE2E, AResizeLaysTheScreenOutAgainFromWhatItShows) {
    e2e::probe resyncs("7,0,-1", {kResync});
    pane screen(dir, "", 220);
    ASSERT_TRUE(screen.wait_text(" Lines: 12  AA: ")) << screen.text();
    ASSERT_TRUE(resyncs.wait_message("(msg_switch_resync)"));  // the one of its start
    EXPECT_NE(screen.rows()[7].find(" Line 12 "), std::string::npos) << "one band of 11 at 220 columns";

    // Line 7 rings; a log line wider than an 80-column box.
    const std::string wide(150, 'x');
    gateway->command("info msg_usb_line_status i:6 i:2 b:1 b:0 b:1 b:0 i:0");
    gateway->command("info msg_log_msg i:6 s:Probe s:12:00:00 s:" + wide);
    ASSERT_TRUE(screen.wait_text(" ring #2 ")) << screen.text();
    ASSERT_TRUE(screen.wait_text("12:00:00 Probe: xxx")) << screen.text();

    screen.resize(24, 80);
    ASSERT_TRUE(e2e::wait_until([&] { return panels_at_80_columns(screen.rows()); })) << screen.text();
    gateway->command("info msg_log_msg i:6 s:Probe s:12:00:01 s:" + wide + "END");
    ASSERT_TRUE(screen.wait_text("xEND")) << screen.text();

    const std::vector<std::string> rows = screen.rows();
    EXPECT_EQ(rows[0].find(" Lines: 12  AA: "), 0u) << rows[0];
    // Line 7 is the third panel of the second band: its inside starts at row 8, column 41.
    EXPECT_EQ(cells(rows[10], 41, 16), " loop   ring #2 ") << rows[10];
    // The log box keeps its borders: the text stays inside it.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[19].find(" Event Log "), 3u) << rows[19];
    const std::string side = cells(rows[2], 0, 1);  // line 1's left border
    for (int r = 20; r < 23; ++r) {
        EXPECT_EQ(cells(rows[r], 0, 1), side) << r << ": " << rows[r];
        EXPECT_EQ(cells(rows[r], 79, 1), side) << r << ": " << rows[r];
    }
    EXPECT_EQ(cells(rows[23], 1, 78).find('x'), std::string::npos) << rows[23];
    EXPECT_EQ(resyncs.count("(msg_switch_resync)"), 1) << "the screen was redrawn without a resync";

    // Too small for anything, then large again: the monitor lives on and draws it all.
    screen.resize(2, 2);
    screen.resize(24, 80);
    ASSERT_TRUE(e2e::wait_until([&] { return panels_at_80_columns(screen.rows()); })) << screen.text();
    ASSERT_TRUE(screen.wait_text(" ring #2 ")) << screen.text();
    screen.keys("q");
    EXPECT_EQ(screen.wait_status(), "0\n");
}

TEST(MonitorStart, AFailedConnectionLogsExitsNonZeroAndShowsNoScreen) {
    e2e::enter_private_namespaces();
    e2e::launch how;
    how.program = e2e::bin_path("monitor");
    how.env = {{"PORT", "31337"}, {"TERM", "xterm"}};
    how.stdout_pipe = true;
    e2e::process monitor(how);
    const auto status = monitor.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(monitor.read_stdout(), "Idiot Light #0 Room -1\n");  // the address, and no screen
    EXPECT_NE(monitor.stderr_text().find("Idiot Light #0 Room -1: "), std::string::npos);
    EXPECT_NE(monitor.stderr_text().find("Connection refused"), std::string::npos) << monitor.stderr_text();
}

}  // namespace
