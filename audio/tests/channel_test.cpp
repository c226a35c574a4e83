// The playback and recording channels on the paced stand-in device, in this process:
// whole files at the real pace, the tail of a file, underruns and overruns, the time
// limit and the recording file's safe creation.
#include "audio/playback_channel.h"
#include "audio/recording_channel.h"
#include "audio/tests/standin.h"
#include "tests/harness/case_name.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

class Channel : public ::testing::Test {
protected:
    void SetUp() override {
        standin::use(dir.file("played.raw"), dir.file("capture.raw"));
        g_log.set_error_stream(&log);
    }
    void TearDown() override { g_log.set_error_stream(&std::cerr); }

    standin::scratch dir;
    std::ostringstream log;
};

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Each file plays to its last sample, and no sooner than its length at 8 kHz: a file
// shorter than the start threshold, one of a few periods and an odd byte, and a second.
struct play_case {
    const char* name;
    size_t frames;
    std::string extra;  // bytes after the whole frames
};

void PrintTo(const play_case& c, std::ostream* os) { *os << c.name; }

class Playback : public Channel, public ::testing::WithParamInterface<play_case> {};

TEST_P(Playback, PlaysTheWholeFileAtThePace) {
    const play_case& c = GetParam();
    const std::string samples = standin::pattern(c.frames);
    standin::write(dir.file("slot"), samples + c.extra);
    playback_channel channel;
    const auto started = clock_type::now();
    channel.begin(dir.file("slot"));
    ASSERT_TRUE(channel.is_active());
    EXPECT_TRUE(channel.wants_write() || channel.wants_read());
    ASSERT_TRUE(standin::pump(channel, [&] { return !channel.is_active(); }));
    EXPECT_GE(seconds_since(started), c.frames / 8000.0);
    EXPECT_EQ(standin::read(dir.file("played.raw")), samples);
    EXPECT_FALSE(channel.has_file());
    EXPECT_EQ(channel.poll_fd(), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, Playback,
                         ::testing::Values(play_case{"under_the_start_threshold", 500, ""},
                                           play_case{"periods_and_an_odd_byte", 2100, "x"},
                                           play_case{"one_second", 8000, ""},
                                           play_case{"a_part_period_short_of_the_start_threshold", 1500, ""}),
                         case_name());

TEST_F(Channel, PlaybackOfAMissingFileLeavesTheChannelFree) {
    playback_channel channel;
    channel.begin(dir.file("none"));
    EXPECT_FALSE(channel.is_active());
    EXPECT_NE(log.str().find("could not open ogm audio file " + dir.file("none")), std::string::npos);
}

// The loop stalls for far longer than the 200 ms the device buffers, after the ready event
// `stall_after`: the same frames go out again and the rest of the file plays. Each of the
// first eight events writes one period (the eighth starts the stream), so a stall after
// the eighth of 3100 frames leaves 1500 to play: less than the start threshold, and too
// much for the device to report room for another period.
struct underrun_case {
    const char* name;
    size_t frames;
    int stall_after;
};

void PrintTo(const underrun_case& c, std::ostream* os) { *os << c.name; }

class Underrun : public Channel, public ::testing::WithParamInterface<underrun_case> {};

TEST_P(Underrun, IsRecoveredAndTheRestPlays) {
    const underrun_case& c = GetParam();
    const std::string samples = standin::pattern(c.frames);
    standin::write(dir.file("slot"), samples);
    playback_channel channel;
    channel.begin(dir.file("slot"));
    int events = 0;
    ASSERT_TRUE(standin::pump(channel, [&] { return !channel.is_active(); }, [&] {
        if (++events == c.stall_after) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }));
    EXPECT_NE(log.str().find("skipping"), std::string::npos);
    EXPECT_EQ(standin::read(dir.file("played.raw")), samples);
}

INSTANTIATE_TEST_SUITE_P(Table, Underrun,
                         ::testing::Values(underrun_case{"mid_file", 8000, 10},
                                           underrun_case{"a_part_period_short_of_the_start_threshold_left", 3100, 8}),
                         case_name());

TEST_F(Channel, SuspendIsRecoveredAndTheRestPlays) {
    const std::string samples = standin::pattern(8000);
    standin::write(dir.file("slot"), samples);
    setenv("PACED_SUSPEND_AFTER", "2400", 1);
    playback_channel channel;
    channel.begin(dir.file("slot"));
    unsetenv("PACED_SUSPEND_AFTER");
    ASSERT_TRUE(standin::pump(channel, [&] { return !channel.is_active(); }));
    EXPECT_NE(log.str().find("skipping"), std::string::npos);
    EXPECT_EQ(standin::read(dir.file("played.raw")), samples);
}

TEST_F(Channel, EndBeforeTheFileEndsStopsAtOnce) {
    standin::write(dir.file("slot"), standin::pattern(80000));
    playback_channel channel;
    channel.begin(dir.file("slot"));
    int events = 0;
    ASSERT_TRUE(standin::pump(channel, [&] { return events >= 5; }, [&] { ++events; }));
    channel.end();
    EXPECT_FALSE(channel.is_active());
    EXPECT_FALSE(channel.has_file());
    EXPECT_LT(standin::read(dir.file("played.raw")).size(), 80000u * 2);
}

// The recording holds the capture, then silence once the capture file has ended.
TEST_F(Channel, RecordingTakesTheCaptureThenSilence) {
    const std::string captured = standin::pattern(1200, 3);
    standin::write(dir.file("capture.raw"), captured);
    recording_channel channel;
    channel.begin(dir.file("0"));
    ASSERT_TRUE(channel.has_file());
    EXPECT_TRUE(channel.wants_read());
    auto size = [&] { return standin::read(dir.file("0")).size(); };
    ASSERT_TRUE(standin::pump(channel, [&] { return size() >= captured.size() + 800; }));
    channel.end();
    const std::string recorded = standin::read(dir.file("0"));
    EXPECT_EQ(recorded.substr(0, captured.size()), captured);
    EXPECT_EQ(recorded.substr(captured.size()), std::string(recorded.size() - captured.size(), '\0'));
}

TEST_F(Channel, OverrunIsRecoveredAndTheRecordingGoesOn) {
    recording_channel channel;
    channel.begin(dir.file("0"));
    auto size = [&] { return standin::read(dir.file("0")).size(); };
    ASSERT_TRUE(standin::pump(channel, [&] { return size() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // more than the device buffers
    const size_t before = size();
    ASSERT_TRUE(standin::pump(channel, [&] { return size() > before + 800; }));
    EXPECT_NE(log.str().find("restarting"), std::string::npos);
    EXPECT_TRUE(channel.is_recording());
}

// A system suspend during a recording: once the device has resumed, the recording goes on.
TEST_F(Channel, SuspendIsRecoveredAndTheRecordingGoesOn) {
    setenv("PACED_SUSPEND_AFTER", "800", 1);  // a tenth of a second in
    recording_channel channel;
    channel.begin(dir.file("0"));
    unsetenv("PACED_SUSPEND_AFTER");
    auto size = [&] { return standin::read(dir.file("0")).size(); };
    ASSERT_TRUE(standin::pump(channel, [&] { return size() > 2 * 2400; })) << log.str();
    EXPECT_NE(log.str().find("restarting"), std::string::npos);
    EXPECT_TRUE(channel.is_recording());
}

// Past the limit the recording ends at the next check; nothing is written after that.
TEST_F(Channel, RecordingEndsPastTheLimit) {
    time_t now = 1000;
    recording_channel channel;
    channel.set_clock([&] { return now; });
    channel.begin(dir.file("0"));
    auto size = [&] { return standin::read(dir.file("0")).size(); };
    ASSERT_TRUE(standin::pump(channel, [&] { return size() > 0; }));
    now += recording_channel::kLimitSeconds;
    EXPECT_TRUE(channel.is_recording()) << "at the limit, not past it";
    EXPECT_TRUE(channel.has_file());
    now += 1;
    EXPECT_TRUE(channel.is_recording()) << "the call that ends it still answers true";
    EXPECT_FALSE(channel.is_active());
    EXPECT_FALSE(channel.has_file());
    EXPECT_FALSE(channel.is_recording());
    const size_t kept = size();
    channel.process();
    EXPECT_EQ(size(), kept);
}

TEST_F(Channel, RecordingIsCreatedPrivateAndNeverThroughALink) {
    const mode_t old = ::umask(0);
    recording_channel channel;
    channel.begin(dir.file("0"));
    ::umask(old);
    ASSERT_TRUE(channel.has_file());
    channel.end();
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    standin::write(dir.file("target"), "keep");
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("1").c_str()), 0);
    channel.begin(dir.file("1"));
    EXPECT_FALSE(channel.is_active()) << "a recording without a file is closed at once";
    EXPECT_EQ(standin::read(dir.file("target")), "keep");
    EXPECT_NE(log.str().find("could not open ogm audio file " + dir.file("1")), std::string::npos);
}

}  // namespace
