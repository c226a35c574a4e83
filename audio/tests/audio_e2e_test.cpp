// melvor end to end on the paced stand-in: the auto attendant plays the current message
// to its last sample at the real pace, recordings land in slot 0 and install into a slot,
// a missing device ends the module, an underrun is recovered.
#include "audio/tests/audio_rig.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <csignal>
#include <thread>

namespace {

using namespace audio_e2e;
using clock_type = std::chrono::steady_clock;

std::string ring(int line, int count) {
    // line, ring count, ringing, loop current, installed, off hook, route
    return "info msg_usb_line_status i:" + std::to_string(line) + " i:" + std::to_string(count) + " b:1 b:1 b:1 b:0 i:0";
}

// Turns the auto attendant on; true once the line logic says so.
bool enable_attendant(rig& bus) {
    bus.control->command("info msg_control_change_global_state i:0 i:3 i:0 b:1");
    return bus.gateway->wait_message("auto attendant is enabled", kLong);
}

// Rings line 5 six times, which the auto attendant answers; true once it has.
bool ring_to_attendant(rig& bus) {
    for (int count = 1; count <= 6; ++count) bus.gateway->command(ring(5, count));
    return bus.gateway->wait_message("line #5 is on auto attendant", kLong);
}

TEST(AudioE2E, AttendantPlaysTheCurrentMessageThenHolds) {
    rig bus;
    const std::string message = standin::pattern(8000, 5);  // one second
    standin::write(kOgm + "/1", message);
    bus.start_melvor();
    bus.start_tarvik();
    ASSERT_TRUE(enable_attendant(bus));

    const auto rang = clock_type::now();
    ASSERT_TRUE(ring_to_attendant(bus)) << bus.tarvik->stderr_text();
    ASSERT_TRUE(bus.gateway->wait_message("line #5 is on hold", kLong)) << bus.melvor->stderr_text();
    EXPECT_GE(std::chrono::duration<double>(clock_type::now() - rang).count(), 1.0) << "played at 8 kHz";
    EXPECT_EQ(standin::read(bus.played_path()), message);
}

// A current message that cannot be opened ends at once, and the line goes on to hold as
// after one played to its end.
TEST(AudioE2E, AttendantMessageThatCannotBeOpenedEndsAtOnce) {
    rig bus;
    // A socket in the slot's place: its mode says readable, yet open() refuses it.
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof at.sun_path, "%s/1", kOgm.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    bus.start_melvor();
    bus.start_tarvik();
    ASSERT_TRUE(enable_attendant(bus));

    ASSERT_TRUE(ring_to_attendant(bus)) << bus.tarvik->stderr_text();
    ASSERT_TRUE(bus.gateway->wait_message("line #5 is on hold", kLong)) << bus.melvor->stderr_text();
    EXPECT_EQ(bus.melvor->stderr_count("could not open ogm audio file " + kOgm + "/1"), 1);
    ::close(s);
}

// A line logic started again while a message plays finds the call on the auto-attendant
// route with no channel of its own: the message melvor still plays runs to its end, and
// then the call goes on hold.
TEST(AudioE2E, RestartedLineLogicLetsTheMessageEndThenHolds) {
    rig bus;
    const std::string message = standin::pattern(8000 * 3, 5);  // three seconds
    standin::write(kOgm + "/1", message);
    bus.start_melvor();
    bus.start_tarvik();
    ASSERT_TRUE(enable_attendant(bus));
    ASSERT_TRUE(ring_to_attendant(bus)) << bus.tarvik->stderr_text();

    bus.tarvik->signal(SIGKILL);
    ASSERT_TRUE(bus.tarvik->wait_exit(kLong));
    bus.start_tarvik();
    // The hardware still holds the line off hook on the auto-attendant route.
    // line, ring count, ringing, loop current, installed, off hook, route
    bus.gateway->command("info msg_usb_line_status i:5 i:0 b:0 b:1 b:1 b:1 i:5");
    ASSERT_TRUE(bus.gateway->wait_message("line #5 is on hold", kLong)) << bus.tarvik->stderr_text();
    EXPECT_EQ(standin::read(bus.played_path()), message) << "played to its end first";
}

TEST(AudioE2E, RecordingLandsInSlotZeroAndInstalls) {
    rig bus;
    const std::string spoken = standin::pattern(4000, 9);
    standin::write(bus.capture_path(), spoken);
    bus.start_melvor();
    bus.request("msg_audio_record", "b:1 i:0");
    ASSERT_TRUE(bus.status_until("audio is currently recording", true));
    // Past the capture file the device gives silence.
    ASSERT_TRUE(e2e::wait_until([&] { return standin::read(kOgm + "/0").size() >= spoken.size() + 1600; }, kLong));
    bus.request("msg_audio_record", "b:0 i:0");
    ASSERT_TRUE(bus.status_until("audio is currently recording", false));
    ASSERT_TRUE(bus.melvor->wait_stderr("stopping record"));

    const std::string recorded = standin::read(kOgm + "/0");
    EXPECT_EQ(recorded.substr(0, spoken.size()), spoken);
    EXPECT_EQ(recorded.substr(spoken.size()), std::string(recorded.size() - spoken.size(), '\0'));
    struct stat st {};
    ASSERT_EQ(::stat((kOgm + "/0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    bus.request("msg_audio_ogm", "i:3 b:1");
    ASSERT_TRUE(bus.status_until("outgoing message is recorded", true));
    EXPECT_EQ(standin::read(kOgm + "/current"), "3");
    EXPECT_EQ(standin::read(kOgm + "/3"), recorded);
}

// Prompts play from the menu's directory only; a path elsewhere plays nothing, although
// the file exists.
TEST(AudioE2E, PromptsPlayOnlyFromTheMenuDirectory) {
    rig bus;
    e2e::overlay_over("/usr/share", bus.file("share"));
    std::filesystem::create_directories("/usr/share/vmenu");
    const std::string prompt = standin::pattern(2400, 11);
    standin::write("/usr/share/vmenu/welcome.raw", prompt);
    standin::write(kOgm + "/1", standin::pattern(800, 12));
    bus.start_melvor();
    bus.request("msg_audio_control", "i:0 b:1 i:-2 s:/usr/share/vmenu/../../../mnt/cf/ogm/1");
    ASSERT_TRUE(bus.melvor->wait_stderr("refusing to play /usr/share/vmenu/../../../mnt/cf/ogm/1"));
    // A start that plays nothing ends at once: busy, then free.
    ASSERT_TRUE(bus.status_until("playback channels busy: 0", true));
    ASSERT_TRUE(bus.status_until("playback channels busy", false));
    bus.request("msg_audio_control", "i:0 b:1 i:-2 s:/usr/share/vmenu/welcome.raw");
    ASSERT_TRUE(bus.status_until("playback channels busy: 0", true));
    ASSERT_TRUE(bus.status_until("playback channels busy", false));
    EXPECT_EQ(standin::read(bus.played_path()), prompt);
}

TEST(AudioE2E, MissingDeviceEndsTheModule) {
    rig bus;
    standin::write(bus.file("empty.conf"), "");
    auto env = bus.device_env();
    env["ALSA_CONFIG_PATH"] = bus.file("empty.conf");
    auto melvor = e2e::start_module("melvor", bus.file("melvor-missing.err"), env);
    const auto status = melvor->wait_exit(kLong);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(melvor->stderr_text().find("Audio channel open error: "), std::string::npos) << melvor->stderr_text();
}

TEST(AudioE2E, UnderrunIsRecoveredAndTheRestPlays) {
    rig bus;
    const std::string message = standin::pattern(24000, 7);  // three seconds
    standin::write(kOgm + "/2", message);
    bus.start_melvor();
    bus.request("msg_audio_control", "i:0 b:1 i:2 s:");
    ASSERT_TRUE(bus.status_until("playback channels busy: 0", true));
    // The stream runs once its buffer is full and the first samples have been played.
    ASSERT_TRUE(e2e::wait_until([&] { return !standin::read(bus.played_path()).empty(); }, kLong));
    // A stalled module: far longer than the 200 ms the device buffers.
    bus.melvor->signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bus.melvor->signal(SIGCONT);
    ASSERT_TRUE(bus.melvor->wait_stderr("skipping", kLong)) << bus.melvor->stderr_text();
    ASSERT_TRUE(bus.status_until("playback channels busy", false));
    EXPECT_EQ(standin::read(bus.played_path()), message);
}

}  // namespace
