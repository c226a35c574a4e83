// Menu walks driven by keys and audio statuses, and the menu as the surface's reply
// handler sees it.
#include "control/voice_prompt_menu.h"
#include "control_fixture.h"
#include "messaging/names.h"
#include "tests/harness/e2e.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

class recording_sink : public audio_sink {
public:
    void request_audio(msg_request* m) override {
        std::unique_ptr<msg_request> owned(m);
        sent.push_back(describe(*m));
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }
    std::vector<std::string> sent;
};

// A step: a key ('1', '*'...), or an event: an audio status 'B' channel 0 busy, 'I' idle,
// 'R' recording (channel 0 idle), 'Q' recording with channel 0 busy; the line logic's
// status 'A' auto attendant on, 'a' off; 'W' a second passes; 'H' hang up, 'D' the surface
// drops out (the module ends the menu), 'L' the handset is lifted again, 'T' another
// surface takes the menu over.
struct walk_step {
    char input;
    bool audio;  // input is an event, not a key
    std::vector<std::string> expect;
    const char* current;  // entry name afterwards, "" when none
};

walk_step key(char k, std::vector<std::string> expect, const char* current) { return {k, false, std::move(expect), current}; }
walk_step audio(char s, std::vector<std::string> expect, const char* current) { return {s, true, std::move(expect), current}; }

const std::string kStopRecording = "stop recording slot 0";
const std::string kWelcome = "play /usr/share/vmenu/welcome.raw";

struct walk_case {
    const char* name;
    std::vector<walk_step> steps;
    // The statuses the menu saw before the session begins ('R': an earlier session's
    // recording goes on).
    const char* before = "";
    // What the session's begin asks for.
    std::vector<std::string> begins = {kStopRecording, kWelcome};
};
void PrintTo(const walk_case& c, std::ostream* os) { *os << c.name; }


const std::string kAaMenu = "play /usr/share/vmenu/aa_menu.raw";
const std::string kChoose = "play /usr/share/vmenu/aa_choose.raw";
const std::string kConfirm = "play /usr/share/vmenu/aa_confirm.raw";
const std::string kRecordChoose = "play /usr/share/vmenu/aa_record_choose.raw";
const std::string kRecordPrompt = "play /usr/share/vmenu/aa_record.raw";
const std::string kUnknown = "play /usr/share/vmenu/unknown.raw";
const std::vector<std::string> kBeginStopping = {kStopRecording, "stop"};

const walk_case kWalks[] = {
    {"choose a message, keys during the prompts",
     {audio('B', {}, "root menu"),
      key('1', {"stop"}, "root menu"),
      audio('I', {kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('I', {}, "aa menu"),
      key('1', {"stop", kChoose}, "aa selection menu"),
      audio('B', {}, "aa selection menu"),
      key('3', {"stop"}, "aa selection menu"),
      audio('I', {"play slot 3"}, "replay aa"),
      audio('B', {}, "replay aa"),
      audio('I', {kConfirm}, "confirm aa change"),
      audio('B', {}, "confirm aa change"),
      key('2', {"stop"}, "confirm aa change"),
      audio('I', {"play slot 3"}, "replay aa"),
      audio('B', {}, "replay aa"),
      audio('I', {kConfirm}, "confirm aa change"),
      key('1', {"stop", "install 3", kWelcome}, "root menu")}},
    {"a slot never recorded ends at once, busy then idle, and the menu goes on",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('1', {"stop", kChoose}, "aa selection menu"),
      key('5', {"stop", "play slot 5"}, "replay aa"),
      audio('B', {}, "replay aa"),
      audio('I', {kConfirm}, "confirm aa change"),
      key('*', {"stop", kAaMenu}, "aa menu")}},
    {"disable the auto attendant",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('1', {"stop", kChoose}, "aa selection menu"),
      key('0', {"stop", "install 0", kWelcome}, "root menu")}},
    {"record and install a message",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('2', {"stop", kRecordChoose}, "aa record menu"),
      key('4', {"stop", kRecordPrompt}, "aa record"),
      audio('B', {}, "aa record"),
      audio('I', {"record slot 0"}, "aa record"),
      audio('R', {}, "aa record"),
      key('#', {"stop recording slot 0", "play slot 0"}, "replay aa"),
      audio('B', {}, "replay aa"),
      audio('I', {kConfirm}, "confirm aa record"),
      key('1', {"stop", "install 4 copying 0", kWelcome}, "root menu")}},
    {"an unknown key plays its prompt, then the menu's again",
     {key('7', {"stop", kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")}},
    {"an unknown key during a prompt waits for the stop, then the menu's prompt follows",
     {audio('B', {}, "root menu"),
      key('7', {"stop"}, "root menu"),
      audio('I', {kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")}},
    {"a later key replaces a held unknown one",
     {audio('B', {}, "root menu"),
      key('7', {"stop"}, "root menu"),
      key('1', {"stop"}, "root menu"),
      audio('I', {kAaMenu}, "aa menu")}},
    {"an unknown key replaces a held mapped one",
     {audio('B', {}, "root menu"),
      key('1', {"stop"}, "root menu"),
      key('7', {"stop"}, "root menu"),
      audio('I', {kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {kWelcome}, "root menu")}},
    {"a known key while unknown plays is acted on, not drowned by the menu's prompt",
     {key('7', {"stop", kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      key('1', {"stop"}, "root menu"),
      audio('I', {kAaMenu}, "aa menu")}},
    {"a known key right after unknown began leaves no replay behind",
     {key('7', {"stop", kUnknown}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu"),
      key('*', {"stop", kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")}},
    {"star goes back",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('2', {"stop", kRecordChoose}, "aa record menu"),
      key('*', {"stop", kAaMenu}, "aa menu"),
      key('*', {"stop", kWelcome}, "root menu")}},
    {"0 in the record menu selects slot 0 and is unknown",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('2', {"stop", kRecordChoose}, "aa record menu"),
      key('0', {"stop", kUnknown}, "aa record menu")}},
    // The replay starts once the prompt's stop has brought the idle, and that idle neither
    // records nor counts as the replay's end.
    {"a key during the record prompt skips the recording",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('2', {"stop", kRecordChoose}, "aa record menu"),
      key('5', {"stop", kRecordPrompt}, "aa record"),
      audio('B', {}, "aa record"),
      key('9', {"stop"}, "replay aa"),
      audio('I', {"play slot 0"}, "replay aa"),
      audio('B', {}, "replay aa"),
      audio('I', {kConfirm}, "confirm aa record")}},
    {"a playback end while recording is ignored",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      key('1', {"stop"}, "aa menu"),
      audio('R', {}, "aa menu")}},
    {"hanging up ends the mode; the recording is left to the audio module",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('2', {"stop", kRecordChoose}, "aa record menu"),
      key('1', {"stop", kRecordPrompt}, "aa record"),
      audio('B', {}, "aa record"),
      audio('I', {"record slot 0"}, "aa record"),
      audio('H', {}, ""),
      key('1', {}, ""),
      audio('I', {}, "")}},
    // The session's first request stops the recording; the audio module then reports it
    // ended (channel 0 idle), and every key acts at its first press.
    {"a session begun during an earlier one's recording records a message of its own",
     {audio('I', {}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('I', {}, "aa menu"),
      key('2', {"stop", kRecordChoose}, "aa record menu"),
      audio('B', {}, "aa record menu"),
      audio('I', {}, "aa record menu"),
      key('3', {"stop", kRecordPrompt}, "aa record"),
      audio('B', {}, "aa record"),
      audio('I', {"record slot 0"}, "aa record"),
      audio('R', {}, "aa record"),
      key('#', {kStopRecording, "play slot 0"}, "replay aa"),
      audio('I', {}, "replay aa"),
      audio('B', {}, "replay aa"),
      audio('I', {kConfirm}, "confirm aa record"),
      key('1', {"stop", "install 3 copying 0", kWelcome}, "root menu")},
     "R"},

    // The ways a session begins. A start on a busy channel would be ignored: channel 0 is
    // stopped and the welcome held until a status shows it idle; only the end of the
    // welcome's own playing counts as its end.
    {"a session begun with channel 0 idle plays its welcome at once",
     {audio('B', {}, "root menu"),
      audio('I', {}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu")}},
    {"a session begun while a prompt plays stops it and welcomes at the idle",
     {audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu")},
     "B", kBeginStopping},
    {"a session begun during the attendant's message welcomes once the line logic turned it off",
     {audio('I', {}, "root menu"),
      audio('a', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu")},
     "AB", kBeginStopping},
    {"the line logic's report before the idle: the welcome waits for the idle",
     {audio('a', {}, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")},
     "AB", kBeginStopping},
    {"no report from the line logic: the welcome plays 2 s after the lift",
     {audio('I', {}, "root menu"),
      audio('W', {}, "root menu"),
      audio('W', {kWelcome}, "root menu"),
      audio('a', {}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")},
     "AB", kBeginStopping},
    {"the attendant on with channel 0 idle: the welcome waits for the line logic only",
     {audio('a', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")},
     "A", {kStopRecording}},
    {"a mapped key before the idle is entered at the idle, without the welcome",
     {key('1', {"stop"}, "root menu"),
      audio('I', {kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('I', {}, "aa menu")},
     "B", kBeginStopping},
    {"a mapped key before the line logic's report: its prompt waits for the report",
     {key('1', {"stop"}, "root menu"),
      audio('I', {}, "aa menu"),
      audio('a', {kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('I', {}, "aa menu")},
     "AB", kBeginStopping},
    // The idle of the attendant's stop comes while the record prompt waits: it records
    // nothing.
    {"keys on to the record prompt before the line logic's report",
     {key('1', {"stop"}, "root menu"),
      audio('I', {}, "aa menu"),
      key('2', {"stop"}, "aa record menu"),
      key('3', {"stop"}, "aa record"),
      audio('B', {}, "aa record"),
      audio('I', {}, "aa record"),
      audio('a', {kRecordPrompt}, "aa record"),
      audio('B', {}, "aa record"),
      audio('I', {"record slot 0"}, "aa record")},
     "AB", kBeginStopping},
    {"an unknown key before the idle plays unknown, then the welcome",
     {key('7', {"stop"}, "root menu"),
      audio('I', {kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")},
     "B", kBeginStopping},
    {"a hang-up before the idle plays nothing",
     {audio('H', {}, ""),
      audio('I', {}, ""),
      audio('L', {kStopRecording, kWelcome}, "root menu")},
     "B", kBeginStopping},
    {"a hang-up before the line logic's report plays nothing",
     {audio('I', {}, "root menu"),
      audio('H', {}, ""),
      audio('a', {}, ""),
      audio('W', {}, ""),
      audio('W', {}, "")},
     "AB", kBeginStopping},
    {"a new lift while the last session's prompt plays welcomes at the idle",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('H', {}, ""),
      audio('L', kBeginStopping, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu")}},
    {"a takeover while a prompt plays welcomes at the idle",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('T', kBeginStopping, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu")}},
    {"a session begun during a recording with channel 0 busy welcomes at the idle",
     {audio('B', {}, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu")},
     "Q", kBeginStopping},

    // A node left while "unknown" plays keeps no replay of its prompt for its next visit.
    {"a hang-up while unknown plays in the root",
     {key('7', {"stop", kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      audio('H', {}, ""),
      audio('I', {}, ""),
      audio('L', {kStopRecording, kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")}},
    {"a drop-out while unknown plays in the root",
     {key('7', {"stop", kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      audio('D', {}, ""),
      audio('I', {}, ""),
      audio('L', {kStopRecording, kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")}},
    {"a takeover while unknown plays in the root",
     {key('7', {"stop", kUnknown}, "root menu"),
      audio('B', {}, "root menu"),
      audio('T', kBeginStopping, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      audio('B', {}, "root menu"),
      audio('I', {}, "root menu")}},
    {"a hang-up while unknown plays in the aa menu",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('7', {"stop", kUnknown}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('H', {}, ""),
      audio('I', {}, ""),
      audio('L', {kStopRecording, kWelcome}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('I', {}, "aa menu")}},
    {"a drop-out while unknown plays in the aa menu",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('7', {"stop", kUnknown}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('D', {}, ""),
      audio('I', {}, ""),
      audio('L', {kStopRecording, kWelcome}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('I', {}, "aa menu")}},
    {"a takeover while unknown plays in the aa menu",
     {key('1', {"stop", kAaMenu}, "aa menu"),
      key('7', {"stop", kUnknown}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('T', kBeginStopping, "root menu"),
      audio('I', {kWelcome}, "root menu"),
      key('1', {"stop", kAaMenu}, "aa menu"),
      audio('B', {}, "aa menu"),
      audio('I', {}, "aa menu")}},
};

class walks : public ::testing::TestWithParam<walk_case> {};

msg_audio_status audio_status_of(char s) {
    msg_audio_status st;
    st.num_channels = 1;
    if (s == 'B' || s == 'Q') st.busy_channels = {0};
    st.recording = s == 'R' || s == 'Q';
    return st;
}

// An event of a walk, as the module passes it on.
void apply(voice_prompt_menu& menu, char event, double& now) {
    switch (event) {
        case 'H': menu.hook(false); break;
        case 'D': menu.end(); break;
        case 'L': menu.begin(2); break;
        case 'T': menu.begin(4); break;
        case 'W':
            now += 1.0;
            menu.tick();
            break;
        case 'A':
        case 'a': {
            msg_logic_system_status st;
            st.aa_enabled = event == 'A';
            menu.system_status(st);
            break;
        }
        default: menu.audio_status(audio_status_of(event));
    }
}

TEST_P(walks, menu) {
    g_log.set_threshold(CRIT);
    recording_sink sink;
    voice_prompt_menu menu(sink);
    double now = 100.0;
    menu.set_clock([&] { return base::interval(now); });
    for (const char* e = GetParam().before; *e; ++e) apply(menu, *e, now);
    menu.begin(2);
    EXPECT_EQ(sink.take(), GetParam().begins);
    int n = 0;
    for (const walk_step& s : GetParam().steps) {
        if (!s.audio)
            menu.key(static_cast<int>(std::strchr(kDtmfDigits, s.input) - kDtmfDigits));
        else
            apply(menu, s.input, now);
        EXPECT_EQ(sink.take(), s.expect) << "step " << n << " '" << s.input << "'";
        EXPECT_EQ(menu.current() ? menu.current()->name() : "", s.current) << "step " << n;
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(table, walks, ::testing::ValuesIn(kWalks), case_name());

TEST(menu, key_codes_outside_the_keypad_are_ignored) {
    g_log.set_threshold(CRIT);
    recording_sink sink;
    voice_prompt_menu menu(sink);
    menu.begin(1);
    sink.take();
    for (int code : {16, 255, -1}) menu.key(code);
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(menu.current()->name(), "root menu");
}

// A surface can send junk codes as often as it is polled: the line about them goes out
// once a second, saying how many were held back.
TEST(menu, junk_key_codes_are_logged_once_a_second) {
    g_log.set_threshold(WARN);
    int64_t now_ms = 0;
    g_log.set_limit_clock([&] { return now_ms; });
    recording_sink sink;
    voice_prompt_menu menu(sink);
    menu.begin(1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 300; ++i) menu.key(16);
    now_ms += 1000;
    menu.key(30);
    const std::string err = ::testing::internal::GetCapturedStderr();
    g_log.set_threshold(CRIT);
    g_log.reset_limit_clock();
    EXPECT_EQ(e2e::count_of(err, "ignoring key code"), 2) << err;
    EXPECT_NE(err.find("ignoring key code 30 from device 1 (299 similar lines held back)"), std::string::npos) << err;
}

// What the module sent, polls left out (the lamp block stays).
std::vector<std::string> without_polls(const std::vector<std::string>& sent) {
    std::vector<std::string> out;
    for (const auto& s : sent)
        if (s.rfind("usb ", 0) != 0 || s.rfind("usb 15:", 0) == 0) out.push_back(s);
    return out;
}

// The menu as the reply handler drives it: handset up on a registered screener surface,
// a key, an ignored button, then handset down.
TEST(menu, from_a_surface) {
    g_log.set_threshold(CRIT);
    test_module m;
    m.schedule.polled(1);
    m.reply(2, "FF 02");
    m.take();
    auto replies = [&](const std::string& hex) {
        m.clock += 0.1;
        m.schedule.polled(1);
        m.reply(2, hex);
        return without_polls(m.take());
    };
    std::string lamps(26, '\0');
    lamps[1] = 4;
    const std::vector<std::string> begin = {"global 0=0 from 2/2", "route 1 for 2/2", kStopRecording, kWelcome,
                                            "usb 15: " + hex_of(lamps)};
    EXPECT_EQ(replies("50 01"), begin);
    EXPECT_EQ(m.menu.device(), 2);
    EXPECT_EQ(replies("30 00"), (std::vector<std::string>{"stop", kAaMenu}));
    EXPECT_EQ(replies("14 03"), std::vector<std::string>{});
    EXPECT_EQ(replies("60 01"), std::vector<std::string>{});
    EXPECT_EQ(replies("50 00"), (std::vector<std::string>{"route 0 for 2/2", "usb 15: " + hex_of(std::string(26, '\0'))}));
    EXPECT_FALSE(m.menu.active());
}

// A second surface that lifts its handset takes the menu over as a new session: nothing
// is sent for the first, and a recording that the first left running is stopped.
TEST(menu, a_second_surface_takes_it_as_a_new_session) {
    g_log.set_threshold(CRIT);
    test_module m;
    auto replies = [&](int index, const std::string& hex) {
        m.clock += 0.1;
        m.schedule.polled(index);
        m.reply(surface_registry::mask_of(index), hex);
        return without_polls(m.take());
    };
    replies(0, "FF 01");
    replies(1, "FF 02");
    replies(1, "50 01");
    ASSERT_EQ(m.menu.device(), 2);
    EXPECT_EQ(replies(0, "50 01"),
              (std::vector<std::string>{"global 0=0 from 1/1", "route 1 for 1/1", kStopRecording, kWelcome}));
    EXPECT_EQ(m.menu.device(), 1);
}

// The lift turns the auto attendant off; the module hands the line logic's status to the
// menu and runs the menu's wait for it on the poller's clock.
struct attendant_case {
    const char* name;
    std::function<void(test_module&)> after_lift;
};
void PrintTo(const attendant_case& c, std::ostream* os) { *os << c.name; }

const attendant_case kAttendantLifts[] = {
    {"the line logic reports it off",
     [](test_module& m) {
         msg_logic_system_status off;
         m.handle(off);
     }},
    {"no report within 2 s",
     [](test_module& m) {
         m.clock += 1.5;
         m.schedule.polled(1);
         m.tick(0);
         EXPECT_EQ(without_polls(m.take()), std::vector<std::string>{});
         m.clock += 1.0;
         m.schedule.polled(1);
         m.tick(0);
     }},
};

class attendant_lifts : public ::testing::TestWithParam<attendant_case> {};

TEST_P(attendant_lifts, hold_the_welcome) {
    g_log.set_threshold(CRIT);
    test_module m;
    msg_logic_system_status on;
    on.aa_enabled = true;
    m.handle(on);
    m.schedule.polled(1);
    m.reply(2, "FF 02");
    m.take();
    m.clock += 0.1;
    m.schedule.polled(1);
    m.reply(2, "50 01");
    const std::vector<std::string> lift = without_polls(m.take());
    ASSERT_GE(lift.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lift.begin(), lift.begin() + 3),
              (std::vector<std::string>{"global 0=0 from 2/2", "route 1 for 2/2", kStopRecording}));
    EXPECT_EQ(std::count(lift.begin(), lift.end(), kWelcome), 0);

    GetParam().after_lift(m);
    EXPECT_EQ(without_polls(m.take()), std::vector<std::string>{kWelcome});
}

INSTANTIATE_TEST_SUITE_P(table, attendant_lifts, ::testing::ValuesIn(kAttendantLifts), case_name());

// Screener surface 2 lifts its handset into the menu, then one poll goes wrong. When it is
// surface 2's, the surface is forgotten and the menu ends as a hang-up ends it: the route
// is let go and the lamps lose the menu flag; a prompt or recording is left to run out,
// and no line is touched. Its next identity answer registers it again.
struct drop_out_case {
    const char* name;
    std::function<void(test_module&)> drop;
    std::vector<std::string> expect;
    bool menu_ends;
};
void PrintTo(const drop_out_case& c, std::ostream* os) { *os << c.name; }

const std::string kNoLamps = "usb 15: " + hex_of(std::string(26, '\0'));

const drop_out_case kDropOuts[] = {
    {"its poll unanswered",
     [](test_module& m) {
         m.schedule.polled(1);
         m.advance(1.1);
     },
     {"surface 2 kind 0 offline", "route 0 for 2/2", kNoLamps},
     true},
    {"its reply with error 1",
     [](test_module& m) {
         m.clock += 0.1;
         m.schedule.polled(1);
         m.reply(2, "", 1);
     },
     {"surface 2 kind 0 offline", "route 0 for 2/2", kNoLamps},
     true},
    {"another surface's poll unanswered",
     [](test_module& m) {
         m.schedule.polled(0);
         m.advance(1.1);
     },
     {"surface 1 kind 0 offline"},
     false},
};

class drop_outs : public ::testing::TestWithParam<drop_out_case> {};

TEST_P(drop_outs, during_the_menu) {
    g_log.set_threshold(CRIT);
    test_module m;
    m.schedule.polled(1);
    m.reply(2, "FF 02");
    m.clock += 0.1;
    m.schedule.polled(1);
    m.reply(2, "50 01");
    ASSERT_EQ(m.menu.device(), 2);
    m.take();

    GetParam().drop(m);
    EXPECT_EQ(without_polls(m.take()), GetParam().expect);
    EXPECT_EQ(m.menu.active(), !GetParam().menu_ends);

    // A gateway that went away with the surface (a replugged interface) missed the route's
    // change; the resync it sends when it is back has the route published as it stands.
    msg_switch_resync resync;
    m.handle(resync);
    const std::vector<std::string> sent = m.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), GetParam().menu_ends ? "route 0 for 15/0" : "route 1 for 2/2");
    if (!GetParam().menu_ends) return;

    m.clock += 0.1;
    m.schedule.polled(1);
    m.reply(2, "FF 02");
    EXPECT_EQ(without_polls(m.take()), (std::vector<std::string>{"surface 2 kind 2 online", kNoLamps}));
}

INSTANTIATE_TEST_SUITE_P(table, drop_outs, ::testing::ValuesIn(kDropOuts), case_name());

}  // namespace
