// porvik as its peers see it: the simulators behind /dev/telco0 and /dev/surface0, a real
// hubrik that starts porvik (-u) from a PATH holding only a wrapper that notes each exit
// status, a real tarvik, and webrin with an XML client where a case needs one; bus probes
// stand in for the audio module and the control surfaces' module. Every case waits for
// the event itself: a frame in a simulator's log, a document, a message, a log line.
#include "tests/harness/e2e.h"
#include "tools/simulators/device_rig.h"
#include "xmlserver/tests/xml_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;
using std::chrono::milliseconds;
const milliseconds kLong{60000};

// DIP switch 2 (index 1): the auto attendant answers at the second ring; DIP switch 4
// (index 3): a call whose far end hangs up is dropped.
const char* const kDip = "0a";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class unit {
public:
    explicit unit(bool with_webrin = false) : m_tmp(sim::private_temp_dir()) {
        std::filesystem::create_directories(m_tmp->file("mnt/cf"));
        e2e::bind_over(m_tmp->file("mnt"), "/mnt");
        e2e::overlay_over("/var", m_tmp->file("var"));
        std::filesystem::create_directories("/var/cfg");
        m_devices = std::make_unique<sim::device_rig>(
            m_tmp->path(), sim::device_rig::options{{"--cadence", "150,250", "--dip", kDip}, {"0:studio"}});

        const std::string bin = m_tmp->file("bin");
        std::filesystem::create_directories(bin);
        // The switch signals the wrapper when porvik's link drops, which comes as porvik
        // exits: on a loaded machine its SIGKILL may land before a wrapper has noted the
        // status. So an inner shell, which the switch never signals, runs porvik and notes it.
        const std::string run_porvik = "LD_PRELOAD=" + e2e::bin_path("libparport_shim.so") +
                                       " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
                                       " NUBRA_LAMP_LOG=" + lamps_path() + " " + e2e::bin_path("porvik") + " \"$@\"";
        e2e::write_file(bin + "/porvik",
                        "#!/bin/sh\ntrap '' TERM\n"
                        "sh -c 'trap \"\" TERM; " + run_porvik + "; echo $? >> " + exits_path() + "' porvik \"$@\" &\n"
                        "wait $!\n",
                        0755);
        m_hub = e2e::start_switch(m_tmp->file("hubrik.err"), {"-u"}, {{"PATH", bin + ":/usr/bin:/bin"}});
        m_tarvik = e2e::start_module("tarvik", m_tmp->file("tarvik.err"));
        if (!m_hub->wait_stderr("Registering module USB #0 Room -1", kLong) ||
            !m_hub->wait_stderr("Registering module Logic #0 Room -1", kLong)) {
            throw std::runtime_error("the unit did not come up: " + m_hub->stderr_text());
        }
        if (with_webrin) {
            m_webrin = e2e::start_module("webrin", m_tmp->file("webrin.err"));
            if (!e2e::wait_listening(8080, kLong)) throw std::runtime_error("no webrin: " + m_webrin->stderr_text());
        }
        // porvik has asked for the hardware state and published it.
        if (!telco().wait_stderr("(status request)", kLong)) throw std::runtime_error("porvik asked for no status");
    }

    ~unit() {
        m_webrin.reset();
        m_tarvik.reset();
        m_hub.reset();
        // The mounts stay: porvik outlives the switch until the devices go, and its dump must
        // land in this namespace.
        m_devices.reset();
    }

    e2e::process& hub() { return *m_hub; }
    e2e::process& telco() { return m_devices->telco(); }
    e2e::process& surface() { return m_devices->surface(); }
    void tell_telco(const std::string& line) { m_devices->telco_command(line); }
    void tell_surface(const std::string& line) { m_devices->surface_command(line); }
    std::string exits_path() const { return m_tmp->file("porvik.exits"); }
    // The lamp bytes porvik wrote, one a line.
    std::string lamps_path() const { return m_tmp->file("lamps"); }
    std::string lamps() const { return e2e::read_file(lamps_path()); }

private:
    std::unique_ptr<e2e::temp_dir> m_tmp;
    std::unique_ptr<sim::device_rig> m_devices;
    std::unique_ptr<e2e::process> m_hub, m_tarvik, m_webrin;
};

bool is_tick(const std::string& f) { return f.rfind("<timer_tick ", 0) == 0; }

// Logs the client in from this machine as the GUI does; true once the login succeeded.
bool log_in_as_console(e2e::xml_client& client) {
    client.set_skip(is_tick);
    client.send("<login username=\"console\" id=\"console\"/>");
    return client.until([](const std::string& f) { return has(f, "<login ") && has(f, "success=\"true\""); }, kLong)
        .has_value();
}

// A ringing line reaches an XML client as hardware and as line state; "air" from the
// client reaches the interface as the line's command byte; the far end's hang-up drops it.
TEST(GatewayE2E, XmlClientSeesRingingAndPutsTheLineOnAir) {
    unit u(true);
    e2e::xml_client client;
    ASSERT_TRUE(log_in_as_console(client));

    u.tell_telco("ring 3");
    auto hw = client.until(
        [](const std::string& f) {
            return has(f, "<line_status_hw ") && has(f, "line_id=\"2\"") && has(f, "ringing=\"true\"");
        },
        kLong);
    ASSERT_TRUE(hw) << u.hub().stderr_text();
    EXPECT_TRUE(has(hw->back(), "installed=\"true\"")) << hw->back();
    EXPECT_TRUE(has(hw->back(), "off_hook=\"false\"")) << hw->back();
    ASSERT_TRUE(client.until(
        [](const std::string& f) { return has(f, "<line_status ") && has(f, "status=\"ringing\" line_id=\"2\""); },
        kLong));

    client.send("<change_line_state line_id=\"2\" command=\"air\"/>");
    ASSERT_TRUE(u.telco().wait_stderr("RX 00 00 86 00 00 00 00 00 00 00 00 00 00 00 00: line 3 off hook on hybrid #1",
                                      kLong))
        << u.telco().stderr_text();
    ASSERT_TRUE(client.until(
        [](const std::string& f) { return has(f, "<line_status_hw ") && has(f, "source=\"hybrid #1\" line_id=\"2\""); },
        kLong));

    u.tell_telco("hangup 3");
    EXPECT_TRUE(u.telco().wait_stderr("line 3 on hook", kLong)) << u.telco().stderr_text();
}

// The lamp byte follows the status frames: ringing, then on a hybrid, then dark.
TEST(GatewayE2E, LampsFollowRingingAndHybrids) {
    unit u;
    const auto last_lamps = [&u](const std::string& want) {
        return e2e::wait_until([&] { const std::string l = u.lamps(); return l.size() >= 3 && l.compare(l.size() - 3, 3, want + "\n") == 0; }, kLong);
    };
    ASSERT_TRUE(last_lamps("00")) << u.lamps() << u.hub().stderr_text();
    u.tell_telco("ring 3");
    ASSERT_TRUE(last_lamps("01")) << u.lamps();
    e2e::probe control("7,0,-1", {});
    control.command("info msg_control_change_line_state i:1 i:1 i:2 i:4");  // line 3 on air
    ASSERT_TRUE(last_lamps("02")) << u.lamps() << u.telco().stderr_text();
    u.tell_telco("hangup 3");
    EXPECT_TRUE(last_lamps("00")) << u.lamps();
}

// With an outgoing message and the auto attendant on, a ringing line is answered on the
// auto-attendant route at the second ring (DIP switch 2), and not before.
TEST(GatewayE2E, AutoAttendantAnswersAtItsRingCount) {
    unit u;
    e2e::probe audio("5,0,-1", {"23msg_logic_system_status", "17msg_audio_control"});
    audio.command("info msg_audio_status n:0 i:2 b:0 b:1");
    audio.command("info msg_control_change_global_state i:0 i:0 i:0 b:1");
    ASSERT_TRUE(audio.wait_message("auto attendant is enabled", kLong));

    u.tell_telco("ring 5");
    ASSERT_TRUE(u.telco().wait_stderr("line 5 off hook on auto attendant", kLong)) << u.telco().stderr_text();
    const std::string log = u.telco().stderr_text();
    const size_t second_ring = log.find("line 5 ringing (ring 2");
    const size_t answer = log.find("line 5 off hook on auto attendant");
    EXPECT_NE(second_ring, std::string::npos);
    EXPECT_LT(second_ring, answer) << log;
    EXPECT_TRUE(audio.wait_message("(msg_audio_control)", kLong));
}

// Digits wait while the interface reports itself busy, then go out one per free frame.
TEST(GatewayE2E, BusyInterfaceHoldsDigits) {
    unit u;
    u.tell_telco("busy on");
    ASSERT_TRUE(u.telco().wait_stderr("DTMF busy", kLong));
    const std::string request = ": status request";
    const int asked = u.telco().stderr_count(request);
    e2e::probe control("7,0,-1", {});
    control.command("info msg_control_dial_dtmf i:1 i:1 i:5");   // "5"
    control.command("info msg_control_dial_dtmf i:1 i:1 i:13");  // "0"
    // Each request asks for a frame, and each frame shows the interface busy.
    ASSERT_TRUE(u.telco().wait_stderr(request, kLong, asked + 2))
        << u.telco().stderr_text() << u.hub().stderr_text();
    // The count above may include the unit's own start-up requests. A command sent behind
    // the digits is a mark: porvik writes it after both digits' requests, and the interface
    // reads in order, so once it shows the mark both requests were answered while busy.
    const std::string mark = "surface audio route none";
    const int marks = u.telco().stderr_count(mark);
    control.command("info msg_control_audio_route i:1 i:1 b:0");
    ASSERT_TRUE(u.telco().wait_stderr(mark, kLong, marks + 1)) << u.telco().stderr_text();
    EXPECT_EQ(u.telco().stderr_count("DTMF digit"), 0);

    u.tell_telco("busy off");
    ASSERT_TRUE(u.telco().wait_stderr("DTMF digit 0", kLong)) << u.telco().stderr_text();
    const std::string log = u.telco().stderr_text();
    EXPECT_LT(log.find("DTMF digit 5"), log.find("DTMF digit 0"));
    EXPECT_EQ(u.telco().stderr_count("(while busy!)"), 0) << log;
}

// A surface request goes out as a frame; the reply goes back to whoever sent the last one.
TEST(GatewayE2E, SurfaceRepliesReturnToTheirSender) {
    unit u;
    e2e::probe control("7,0,-1", {});
    e2e::probe other("9,0,-1", {});

    control.command("request msg_usb_send_packet 4,0,-1 s:%FE%01 i:1");
    ASSERT_TRUE(control.wait_message("(msg_usb_recv_packet)", kLong)) << u.hub().stderr_text();
    EXPECT_TRUE(has(control.messages().back(), "0000  ff 01")) << control.messages().back();

    u.tell_surface("0 press air 3");
    other.command("request msg_usb_send_packet 4,0,-1 s:%FC%01 i:1");
    ASSERT_TRUE(other.wait_message("(msg_usb_recv_packet)", kLong));
    EXPECT_TRUE(has(other.messages().back(), "0000  14 02")) << other.messages().back();
    EXPECT_EQ(control.count("(msg_usb_recv_packet)"), 1);

    std::string block = "s:%00%01%04%00";  // auto attendant on, line 1 ringing
    for (int n = 1; n < 12; ++n) block += "%03%00";
    control.command("request msg_usb_send_packet 4,0,-1 " + block + " i:15");
    EXPECT_TRUE(u.surface().wait_stderr("display: auto attendant on; line 1: ringing", kLong))
        << u.surface().stderr_text();
}

// A surface answers a poll once the link's latency has passed: the unit polls again on
// every answer, and a stand-in that answered at once would keep it busy while idle.
TEST(GatewayE2E, SurfaceSimulatorAnswersAfterItsLatency) {
    sim::enter_private_tmp();
    e2e::temp_dir tmp;
    e2e::launch how;
    how.program = e2e::bin_path("surface_sim");
    how.args = {tmp.path(), "--link", tmp.file("surface0"), "--latency-ms", "300", "0:studio"};
    how.stderr_path = tmp.file("surface_sim.log");
    e2e::process surfaces(how);
    ASSERT_TRUE(surfaces.wait_stderr("READY", kLong)) << surfaces.stderr_text();

    const int fd = ::open(tmp.file("surface0").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(fd, "\x01\x02\xfe\x01", 4), 4);  // unregistered poll of surface 0
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, static_cast<int>(kLong.count())), 1);
    const auto answered = std::chrono::steady_clock::now();
    char reply[16];
    const ssize_t n = ::read(fd, reply, sizeof reply);
    ::close(fd);
    EXPECT_EQ(std::string(reply, n > 0 ? static_cast<size_t>(n) : 0), std::string("\x00\x02\xff\x01", 4));
    EXPECT_GE(answered - asked, milliseconds(300));
}

// porvik outlives its switch: it keeps reading the devices, and links to a new switch from
// its tick, asking the interface for the full state again.
TEST(GatewayE2E, OutlivesTheSwitchAndLinksAgain) {
    sim::enter_private_tmp();
    e2e::temp_dir tmp;
    sim::device_rig devices(tmp.path(), sim::device_rig::options{{"--cadence", "150,250"}, {"0:studio"}});
    auto hub = e2e::start_switch(tmp.file("hubrik1.err"));
    auto porvik = e2e::start_module("porvik", tmp.file("porvik.err"));
    ASSERT_TRUE(hub->wait_stderr("Registering module USB #0 Room -1", kLong)) << hub->stderr_text();
    ASSERT_TRUE(devices.telco().wait_stderr(": status request", kLong));

    hub->signal(SIGKILL);
    ASSERT_TRUE(hub->wait_exit(kLong));
    // The old link's requests (its own resync asks too) are all written once porvik has
    // seen the link go, and the interface has read them by the time it rings twice.
    ASSERT_TRUE(porvik->wait_stderr("Lost connection to Switch #0", kLong)) << porvik->stderr_text();
    devices.telco_command("ring 2");
    ASSERT_TRUE(devices.telco().wait_stderr("line 2 ringing (ring 2", kLong));
    const int asked = devices.telco().stderr_count(": status request");
    EXPECT_TRUE(porvik->running()) << porvik->stderr_text();

    auto again = e2e::start_switch(tmp.file("hubrik2.err"));
    ASSERT_TRUE(again->wait_stderr("Registering module USB #0 Room -1", kLong)) << porvik->stderr_text();
    EXPECT_TRUE(devices.telco().wait_stderr(": status request", kLong, asked + 1)) << devices.telco().stderr_text();
    EXPECT_TRUE(porvik->running());
}

// The system call a process sleeps in (its number), or nothing while it runs.
std::optional<long> sleeping_in(pid_t pid) {
    const std::string text = e2e::read_file("/proc/" + std::to_string(pid) + "/syscall");
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    return std::stol(text);
}

// Two gateways on one interface (an old one lingering beside its restart): every frame
// wakes both, and the one that finds nothing left to read goes back to its loop rather
// than waiting in the read. Once the interface falls silent, SIGTERM ends both.
TEST(GatewayE2E, GatewaysSharingASilentDeviceEndOnSigterm) {
    sim::enter_private_tmp();
    e2e::temp_dir tmp;
    sim::device_rig devices(tmp.path());
    auto hub = e2e::start_switch(tmp.file("hubrik.err"));
    std::unique_ptr<e2e::process> gateways[] = {e2e::start_module("porvik", tmp.file("porvik1.err")),
                                                e2e::start_module("porvik", tmp.file("porvik2.err"))};
    // Each opens the interface before it links to the switch.
    ASSERT_TRUE(hub->wait_stderr("Registering module USB #0 Room -1", kLong, 2)) << hub->stderr_text();
    bool stuck = false;
    for (int n = 1; n <= 30 && !stuck; ++n) {
        devices.telco_command("send");
        ASSERT_TRUE(devices.telco().wait_stderr("(sent by hand)", kLong, n));
        for (auto& g : gateways) {
            std::optional<long> call;
            ASSERT_TRUE(e2e::wait_until([&] { return (call = sleeping_in(g->pid())).has_value(); }, kLong));
            stuck = stuck || *call == SYS_read;
        }
    }
    for (auto& g : gateways) g->signal(SIGTERM);
    for (auto& g : gateways) {
        const std::optional<int> status = g->wait_exit(kLong);
        ASSERT_TRUE(status) << "a gateway still waits in a read";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
}

// Losing the telephone interface: the dump, exit status 255, and the switch starts porvik
// again once the device is back.
TEST(GatewayE2E, DeviceLossDumpsExitsAndIsRestarted) {
    unit u;
    u.tell_telco("close");
    // The loss shows on the next read (end of file) or, when porvik was writing, on that
    // write (EIO): either is fatal.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            const std::string log = u.hub().stderr_text();
            return has(log, "USB read from device /dev/telco0 failed") || has(log, "write failed: Input/output error");
        },
        kLong))
        << u.hub().stderr_text();
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_file(u.exits_path()).rfind("255\n", 0) == 0; }, kLong))
        << e2e::read_file(u.exits_path()) << u.hub().stderr_text();
    EXPECT_TRUE(has(e2e::read_file("/tmp/usberror.log"), "### dmesg"));
    EXPECT_FALSE(std::filesystem::is_empty("/mnt/cf/usberror"));
    // The device path went with the device, so no restart can open whatever pty takes its name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("/dev/telco0")));

    // While the device is away a restart cannot open it and ends with status 0.
    ASSERT_TRUE(u.hub().wait_stderr("device open failed (/dev/telco0): No such file or directory", kLong));
    EXPECT_TRUE(e2e::wait_until([&] { return e2e::read_file(u.exits_path()).rfind("255\n0\n", 0) == 0; }, kLong))
        << e2e::read_file(u.exits_path());

    // Once it is back, a restart asks it for status.
    u.tell_telco("open");
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            const std::string log = u.telco().stderr_text();
            const size_t back = log.find("device open at");
            return back != std::string::npos && log.find(": status request", back) != std::string::npos;
        },
        kLong))
        << u.hub().stderr_text();
}

// The interface unplugged and plugged in again during a call on air: the gateway dumps and
// ends, the switch starts it again, and the new one learns the line states before it
// commands anything, so the call stays on air. Dumps of earlier losses on the card make
// way for the new one, the eight newest staying.
TEST(GatewayE2E, ReplugKeepsTheCallOnAir) {
    unit u(true);
    const std::string dumps = "/mnt/cf/usberror";
    std::filesystem::create_directories(dumps);
    const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (int n = 0; n < 9; ++n) {
        const std::string name = dumps + "/0101000" + std::to_string(n) + ".00";
        e2e::write_file(name, "an earlier dump\n");
        std::filesystem::last_write_time(name, long_ago + std::chrono::minutes(n));
    }

    e2e::xml_client client;
    ASSERT_TRUE(log_in_as_console(client));
    u.tell_telco("ring 3");
    ASSERT_TRUE(client.until(
        [](const std::string& f) { return has(f, "<line_status ") && has(f, "status=\"ringing\" line_id=\"2\""); },
        kLong));
    client.send("<change_line_state line_id=\"2\" command=\"air\"/>");
    const std::string on_air = "line 3 off hook on hybrid #1";
    ASSERT_TRUE(u.telco().wait_stderr(on_air, kLong)) << u.telco().stderr_text();

    const size_t replugged = u.telco().stderr_text().size();
    u.tell_telco("replug");
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_file(u.exits_path()) == "255\n"; }, kLong))
        << e2e::read_file(u.exits_path()) << u.hub().stderr_text();
    // The new gateway asks for the hardware state and puts the line where the logic has it.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            const std::string log = u.telco().stderr_text();
            const size_t asked = log.find(": status request", replugged);
            return asked != std::string::npos && log.find(on_air, asked) != std::string::npos;
        },
        kLong))
        << u.telco().stderr_text() << u.hub().stderr_text();

    e2e::xml_client later;
    later.set_skip(is_tick);
    later.send("<login username=\"console\" id=\"console\"/>");
    const auto seen = later.until(
        [](const std::string& f) { return has(f, "<line_status_hw ") && has(f, "line_id=\"2\""); }, kLong);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(std::any_of(seen->begin(), seen->end(), [](const std::string& f) {
        return has(f, "<line_status ") && has(f, "status=\"on air\" line_id=\"2\"");
    }));
    EXPECT_TRUE(has(seen->back(), "source=\"hybrid #1\"")) << seen->back();
    EXPECT_EQ(u.telco().stderr_text().find("line 3 on hook", replugged), std::string::npos)
        << u.telco().stderr_text().substr(replugged);

    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(dumps)) kept.push_back(e.path().filename().string());
    EXPECT_EQ(kept.size(), 8u);
    for (const char* oldest : {"01010000.00", "01010001.00"}) {
        EXPECT_EQ(std::count(kept.begin(), kept.end(), oldest), 0) << oldest;
    }
}

}  // namespace
