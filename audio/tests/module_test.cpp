// melvor's module in this process on the paced stand-in device, with every message it
// sends captured instead of going to the switch: the current slot, installing, playback
// and recording requests, and when the status is published.
#include "audio/module.h"
#include "audio/tests/standin.h"
#include "messaging/names.h"
#include "tests/harness/case_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

using strings = std::vector<std::string>;

class test_module : public module {
public:
    explicit test_module(const std::string& dir) : module(address(MODULE_AUDIO, 0, -1), ogm_slots(dir)) {
        set_steady_clock([this] { return steady_ms; });
    }

    bool send(message* m) override {
        if (auto* s = dynamic_cast<msg_audio_status*>(m)) statuses.push_back(*s);
        return true;
    }
    // Serves the playback descriptors as the loop would, until none is watched.
    bool play_out() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!channel_by_fd.empty()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            const auto [fd, channel] = *channel_by_fd.begin();
            if (standin::ready_soon(*channel)) on_fd_ready(fd);
        }
        return true;
    }
    // As play_out, with a tick after each pass and the steady clock a period further on.
    // Before each pass `stop` may stand the loop still: it gives how long the process
    // stood stopped, and that pass then serves nothing before its tick.
    bool play_ticking(const std::function<long long(int pass)>& stop = [](int) { return 0LL; }) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int pass = 1; !channel_by_fd.empty(); ++pass) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            const long long stopped_ms = stop(pass);
            if (stopped_ms == 0) {
                const auto [fd, channel] = *channel_by_fd.begin();
                if (standin::ready_soon(*channel)) on_fd_ready(fd);
            }
            steady_ms += stopped_ms + kPeriodMs;
            tick(0);
        }
        return true;
    }
    size_t take() {
        const size_t n = statuses.size();
        statuses.clear();
        return n;
    }

    std::vector<msg_audio_status> statuses;
    long long steady_ms = 0;
};

class Module : public ::testing::Test {
protected:
    void SetUp() override {
        standin::use(dir.file("played.raw"), dir.file("capture.raw"));
        g_log.set_error_stream(&log);
    }
    void TearDown() override { g_log.set_error_stream(&std::cerr); }

    test_module& started() {
        m = std::make_unique<test_module>(dir.path());
        g_log.set_publisher([this](int level, const std::string&, const std::string&, const std::string& text) {
            if (level == WARN) warnings.push_back(text);
        });
        m->start();
        return *m;
    }
    void control(int channel, bool start, int slot, const std::string& file = "") {
        msg_audio_control c;
        c.channel = channel;
        c.start = start;
        c.slot = slot;
        c.file = file;
        m->handle(c);
    }
    void record(bool start) {
        msg_audio_record r;
        r.start = start;
        r.slot = 0;
        m->handle(r);
    }
    void install(int slot, bool copy) {
        msg_audio_ogm o;
        o.slot = slot;
        o.copy_from_zero = copy;
        m->handle(o);
    }
    const msg_audio_status& last() const { return m->statuses.back(); }
    // The WARN lines of playback channels closed for standing still.
    strings closed_warnings() const {
        strings found;
        for (const std::string& w : warnings)
            if (w.find("has not moved") != std::string::npos) found.push_back(w);
        return found;
    }

    standin::scratch dir;
    std::ostringstream log;
    strings warnings;
    std::unique_ptr<test_module> m;
};

struct start_case {
    const char* name;
    const char* current;  // null: no current-slot file
    std::set<int> slot_files;
    int slot;
    bool has_ogm;
};

void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }

class Start : public Module, public ::testing::WithParamInterface<start_case> {};

TEST_P(Start, PublishesItsFirstStatus) {
    const start_case& c = GetParam();
    if (c.current != nullptr) standin::write(dir.file("current"), c.current);
    for (int s : c.slot_files) standin::write(dir.file(std::to_string(s)), "ab");
    test_module& mod = started();
    EXPECT_EQ(mod.current_slot, c.slot);
    ASSERT_EQ(mod.statuses.size(), 1u);
    EXPECT_EQ(last().num_channels, 1);
    EXPECT_TRUE(last().busy_channels.empty());
    EXPECT_FALSE(last().recording);
    EXPECT_EQ(last().has_ogm, c.has_ogm);
    EXPECT_TRUE(mod.channel_by_fd.empty()) << "the device check leaves nothing open";
    EXPECT_FALSE(mod.playback_channels.at(0)->is_active());
}

INSTANTIATE_TEST_SUITE_P(Table, Start,
                         ::testing::Values(start_case{"no_current_file", nullptr, {}, 1, false},
                                           start_case{"no_current_file_slot1", nullptr, {1}, 1, true},
                                           start_case{"slot3", "3", {3}, 3, true},
                                           start_case{"slot3_missing", "3", {1}, 3, false},
                                           start_case{"slot0_is_none", "0", {0}, 0, false},
                                           start_case{"garbage", "x7", {1}, 1, true}),
                         case_name());

TEST_F(Module, ResyncAlwaysPublishesATickOnlyAChange) {
    test_module& mod = started();
    mod.take();
    mod.tick(0);
    EXPECT_EQ(mod.take(), 0u);
    msg_switch_resync resync;
    mod.handle(resync);
    EXPECT_EQ(mod.take(), 1u);
    standin::write(dir.file("1"), "ab");
    mod.tick(0);
    ASSERT_EQ(mod.statuses.size(), 1u);
    EXPECT_TRUE(last().has_ogm);
}

struct install_case {
    const char* name;
    int slot;
    bool copy;
    bool recorded;  // slot 0 holds a recording
    int current;    // afterwards
    const char* current_text;
    const char* slot_text;  // the slot's file afterwards
    bool has_ogm;
};

void PrintTo(const install_case& c, std::ostream* os) { *os << c.name; }

class Install : public Module, public ::testing::WithParamInterface<install_case> {};

TEST_P(Install, MakesTheSlotCurrent) {
    const install_case& c = GetParam();
    standin::write(dir.file("current"), "2");
    standin::write(dir.file("2"), "two");
    standin::write(dir.file("4"), "four");
    if (c.recorded) standin::write(dir.file("0"), "new");
    test_module& mod = started();
    mod.take();
    install(c.slot, c.copy);
    EXPECT_EQ(mod.take(), 0u) << "the next tick reports it";
    EXPECT_EQ(mod.current_slot, c.current);
    EXPECT_EQ(standin::read(dir.file("current")), c.current_text);
    EXPECT_EQ(standin::read(dir.file(std::to_string(c.slot))), c.slot_text);
    mod.tick(0);
    EXPECT_EQ(mod.last_audio_status.has_ogm, c.has_ogm);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Install,
    ::testing::Values(install_case{"copy_into_4", 4, true, true, 4, "4", "new", true},
                      install_case{"choose_4", 4, false, true, 4, "4", "four", true},
                      install_case{"disable_with_0", 0, false, true, 0, "0", "new", false},
                      install_case{"unrecorded_9", 9, false, true, 9, "9", "", false},
                      install_case{"failed_copy_keeps_2", 4, true, false, 2, "2", "four", true}),
    case_name());

TEST_F(Module, FailedInstallIsLogged) {
    standin::write(dir.file("4"), "four");
    started();
    install(4, true);
    EXPECT_NE(log.str().find("failed to install ogm: cp " + dir.file("0") + " " + dir.file("4")), std::string::npos);
}

TEST_F(Module, PlaysASlotToItsEndThenReportsTheChannelFree) {
    const std::string samples = standin::pattern(2000);
    standin::write(dir.file("3"), samples);
    test_module& mod = started();
    mod.take();
    control(0, true, 3);
    ASSERT_EQ(mod.statuses.size(), 1u);
    EXPECT_EQ(last().busy_channels, (std::set<int>{0}));
    control(0, true, 3);
    EXPECT_EQ(mod.take(), 1u) << "a start while playing changes nothing and checks the status";
    ASSERT_TRUE(mod.play_out());
    EXPECT_EQ(standin::read(dir.file("played.raw")), samples);
    mod.tick(0);
    ASSERT_EQ(mod.statuses.size(), 1u);
    EXPECT_TRUE(last().busy_channels.empty());
}

TEST_F(Module, CurrentMessageAndStop) {
    standin::write(dir.file("1"), standin::pattern(80000));
    test_module& mod = started();
    control(0, true, -1);
    EXPECT_EQ(last().busy_channels, (std::set<int>{0}));
    EXPECT_EQ(mod.channel_by_fd.size(), 1u);
    control(0, false, -1);
    EXPECT_TRUE(last().busy_channels.empty());
    EXPECT_TRUE(mod.channel_by_fd.empty());
}

// A device that stops taking frames: once the position has stood still for longer than
// the buffer time and a second, the channel is closed as a stop closes it, with one WARN,
// and the status published then shows it free.
TEST_F(Module, PlaybackThatStopsMovingIsClosed) {
    standin::write(dir.file("1"), standin::pattern(80000));
    test_module& mod = started();
    setenv("PACED_STALL_AFTER", "2400", 1);
    control(0, true, -1);
    unsetenv("PACED_STALL_AFTER");
    mod.take();
    ASSERT_TRUE(mod.play_ticking());
    EXPECT_FALSE(mod.playback_channels.at(0)->is_active());
    EXPECT_EQ(closed_warnings(), (strings{"playback channel 0 has not moved for 1200 ms; closing it"}));
    ASSERT_EQ(mod.statuses.size(), 1u);
    EXPECT_TRUE(last().busy_channels.empty());
    EXPECT_EQ(standin::read(dir.file("played.raw")).size(), 2400u * 2) << "played up to the stall";
}

// A message is never cut: not while it plays on schedule, and not after the process stood
// stopped for 2 s (its next tick late) with the position where it was, be it while the
// device still fills or while it plays (the device then runs dry).
struct uncut_case {
    const char* name;
    int stopped_before_pass;  // 0: never
    std::chrono::milliseconds real_stop;
};

void PrintTo(const uncut_case& c, std::ostream* os) { *os << c.name; }

class Uncut : public Module, public ::testing::WithParamInterface<uncut_case> {};

TEST_P(Uncut, PlaysTheWholeMessage) {
    const uncut_case& c = GetParam();
    const std::string samples = standin::pattern(8000);
    standin::write(dir.file("1"), samples);
    test_module& mod = started();
    control(0, true, -1);
    ASSERT_TRUE(mod.play_ticking([&](int pass) -> long long {
        if (pass != c.stopped_before_pass) return 0;
        std::this_thread::sleep_for(c.real_stop);
        return 2000;
    }));
    const std::string played = standin::read(dir.file("played.raw"));
    EXPECT_EQ(played.size(), samples.size());
    EXPECT_TRUE(played == samples) << "the samples differ";
    EXPECT_TRUE(closed_warnings().empty());
    EXPECT_TRUE(last().busy_channels.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Uncut,
                         ::testing::Values(uncut_case{"on_schedule", 0, std::chrono::milliseconds(0)},
                                           uncut_case{"stopped_while_filling", 3, std::chrono::milliseconds(0)},
                                           uncut_case{"stopped_while_playing", 20, std::chrono::milliseconds(400)}),
                         case_name());

// Requests that play nothing leave the channel free and nothing watched. A start on the
// channel that plays nothing is published as the channel busy and then free, as a message
// that ended at once: whoever waits for the end of a playback sees one.
struct refused_case {
    const char* name;
    int channel;
    int slot;
    std::string file;
    std::string log;
    bool ends = true;  // published busy, then free
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class Refused : public Module, public ::testing::WithParamInterface<refused_case> {};

TEST_P(Refused, LeavesTheChannelFree) {
    const refused_case& c = GetParam();
    test_module& mod = started();
    mod.take();
    control(c.channel, true, c.slot, c.file);
    EXPECT_TRUE(mod.channel_by_fd.empty());
    EXPECT_FALSE(mod.playback_channels.at(0)->is_active());
    if (c.ends) {
        ASSERT_EQ(mod.statuses.size(), 2u);
        EXPECT_EQ(mod.statuses[0].busy_channels, (std::set<int>{0}));
        EXPECT_TRUE(mod.statuses[1].busy_channels.empty());
        for (const msg_audio_status& s : mod.statuses) {
            EXPECT_EQ(s.num_channels, 1);
            EXPECT_FALSE(s.has_ogm);
            EXPECT_FALSE(s.recording);
        }
    } else {
        EXPECT_TRUE(mod.statuses.empty());
    }
    const size_t published = mod.statuses.size();
    mod.tick(0);
    EXPECT_EQ(mod.statuses.size(), published) << "the tick after it has nothing new";
    if (!c.log.empty()) {
        EXPECT_NE(log.str().find(c.log), std::string::npos) << log.str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(refused_case{"channel_1", 1, 3, "", "", false},
                      refused_case{"channel_minus_1", -1, 3, "", "", false},
                      refused_case{"missing_slot", 0, 5, "", "could not open ogm audio file "},
                      refused_case{"missing_current_message", 0, -1, "", "could not open ogm audio file "},
                      refused_case{"prompt_outside", 0, -2, "/etc/passwd", "refusing to play /etc/passwd"},
                      refused_case{"prompt_climbing", 0, -2, "/usr/share/vmenu/../../../etc/passwd", "refusing"},
                      refused_case{"missing_prompt", 0, -2, "/usr/share/vmenu/nothing-here.raw",
                                   "could not open ogm audio file /usr/share/vmenu/nothing-here.raw"}),
    case_name());

TEST_F(Module, RecordStartAndStop) {
    test_module& mod = started();
    mod.take();
    record(false);
    EXPECT_EQ(mod.take(), 0u) << "a stop while idle sends nothing";
    EXPECT_NE(log.str().find("stopping record"), std::string::npos);
    record(true);
    ASSERT_EQ(mod.statuses.size(), 1u);
    EXPECT_TRUE(last().recording);
    EXPECT_GE(mod.recording_fd(), 0);
    record(true);
    EXPECT_EQ(mod.take(), 1u);
    record(false);
    ASSERT_EQ(mod.statuses.size(), 1u);
    EXPECT_FALSE(last().recording);
    EXPECT_EQ(mod.recording_fd(), -1);
    EXPECT_NE(log.str().find("starting record"), std::string::npos);
}

// A recording past the limit ends at the status check of a tick; its descriptor is no
// longer watched, and the next tick reports it over.
TEST_F(Module, RecordingPastTheLimitEndsAtTheTick) {
    test_module& mod = started();
    time_t now = 1000;
    mod.recorder->set_clock([&] { return now; });
    record(true);
    mod.take();
    now += recording_channel::kLimitSeconds + 1;
    mod.tick(0);
    EXPECT_EQ(mod.recording_fd(), -1);
    EXPECT_FALSE(mod.recorder->is_active());
    mod.tick(0);
    ASSERT_FALSE(mod.statuses.empty());
    EXPECT_FALSE(last().recording);
}

TEST_F(Module, RecordingThatCannotBeCreatedEndsAtOnce) {
    ASSERT_EQ(::symlink("/nonexistent", dir.file("0").c_str()), 0);
    test_module& mod = started();
    mod.take();
    record(true);
    EXPECT_FALSE(mod.recorder->is_active());
    EXPECT_EQ(mod.recording_fd(), -1);
    EXPECT_TRUE(mod.statuses.empty() || !last().recording);
}

}  // namespace
