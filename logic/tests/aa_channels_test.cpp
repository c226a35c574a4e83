// Auto-attendant sequences: hardware reports, audio statuses and commands in turn, with
// the lines' states, their channels and the requests to the audio module after each step.
#include "logic_fixture.h"
#include "messaging/names.h"

namespace {

struct event {
    enum kind { REPORT, AUDIO, COMMAND, AA_OFF, AA_ON, FAR_END_SWITCH_ON } what;
    msg_usb_line_status report;
    std::set<int> busy;
    msg_control_change_line_state cmd;
};

event report(const msg_usb_line_status& r) { return {event::REPORT, r, {}, {}}; }
event audio(std::set<int> busy) { return {event::AUDIO, {}, std::move(busy), {}}; }
event cmd(int line, int c, int device = 1) { return {event::COMMAND, {}, {}, command(line, c, device)}; }
event aa_off() { return {event::AA_OFF, {}, {}, {}}; }
event aa_on() { return {event::AA_ON, {}, {}, {}}; }
event far_end_switch_on() { return {event::FAR_END_SWITCH_ON, {}, {}, {}}; }

msg_usb_line_status ring(int line, int n, bool loop) { return hw(line, n, true, loop); }
// The unit has taken the line off hook; loop current shows the caller is there.
msg_usb_line_status answered(int line, bool loop) { return hw(line, 0, false, loop, true, 5); }
// The first report of a line that the wait started idle finds a call on the auto attendant.
msg_usb_line_status found_on_attendant(int line) { return hw(line, 0, false, true, true, 5); }
// That caller hangs up: off hook, no loop current.
msg_usb_line_status far_end_gone(int line) { return hw(line, 0, false, false, true, 5); }

struct line_expect {
    int line;
    int state;
    int location;
};

struct step {
    event e;
    std::vector<line_expect> lines;
    std::vector<sent_audio> requests;  // audio requests sent during this step, in order
};

struct aa_case {
    const char* name;
    int num_channels;
    std::vector<step> steps;
};

const aa_case kSequences[] = {
    {"a message plays and its line returns to hold", 2,
     {
         {report(ring(0, 6, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
         {audio({0}), {{0, STATE_AUTO_ATTENDANT, 0}}, {}},
         {audio({}), {{0, STATE_HOLD, 0}}, {}},
     }},
    {"a third line waits for a free channel", 2,
     {
         {report(ring(0, 6, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 1}}, {{1, true}}},
         {report(ring(2, 6, true)), {{2, STATE_RINGING, -1}}, {}},
         {audio({0, 1}), {}, {}},
         {report(ring(2, 7, true)), {{2, STATE_RINGING, -1}}, {}},
         {audio({1}), {{0, STATE_HOLD, 0}, {1, STATE_AUTO_ATTENDANT, 1}}, {}},
         {report(ring(2, 8, true)), {{2, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"answered before loop current, plays when it comes", 2,
     {
         {report(ring(0, 6, false)), {{0, STATE_HOLD, 0}}, {}},
         {report(answered(0, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"a waiting line keeps its channel across audio statuses", 1,
     {
         {report(ring(0, 6, false)), {{0, STATE_HOLD, 0}}, {}},
         {audio({}), {{0, STATE_HOLD, 0}}, {}},
         {report(ring(1, 6, true)), {{1, STATE_RINGING, -1}}, {}},
         {report(answered(0, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
         {audio({0}), {{0, STATE_AUTO_ATTENDANT, 0}, {1, STATE_RINGING, -1}}, {}},
     }},
    {"a waiting line's channel is not handed to the next line", 2,
     {
         {report(ring(0, 6, false)), {{0, STATE_HOLD, 0}}, {}},
         {audio({}), {}, {}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 1}}, {{1, true}}},
         {report(answered(0, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    // The audio module reports only changes: a channel left to the next audio status
    // would keep the auto attendant from answering for as long as nothing plays.
    {"a line dropped while waiting frees its channel at once", 1,
     {
         {report(ring(0, 6, false)), {{0, STATE_HOLD, 0}}, {}},
         {cmd(0, COMMAND_DROP), {{0, STATE_IDLE, 0}}, {}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"a waiting line taken on air frees its channel at once", 1,
     {
         {report(ring(7, 6, false)), {{7, STATE_HOLD, 0}}, {}},
         {cmd(7, COMMAND_ON_AIR), {{7, STATE_ON_AIR, 1}}, {}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"a waiting line put on screened hold frees its channel at once", 1,
     {
         {report(ring(0, 6, false)), {{0, STATE_HOLD, 0}}, {}},
         {cmd(0, COMMAND_HOLD), {{0, STATE_SCREENED_HOLD, 0}}, {}},
         {report(answered(0, true)), {{0, STATE_SCREENED_HOLD, 0}}, {}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"leaving the auto attendant stops the line's channel", 2,
     {
         {report(ring(0, 6, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
         {cmd(0, COMMAND_ON_AIR), {{0, STATE_ON_AIR, 0}}, {{0, false}}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"taking a line from the auto attendant to a handset stops its channel", 2,
     {
         {report(ring(0, 6, true)), {}, {{0, true}}},
         {cmd(0, COMMAND_HANDSET, 4), {{0, STATE_HANDSET, 4}}, {{0, false}}},
     }},
    {"switching the auto attendant off drops lines on it", 2,
     {
         {report(ring(0, 6, true)), {}, {{0, true}}},
         {report(ring(4, 6, true)), {}, {{1, true}}},
         {aa_off(), {{0, STATE_IDLE, 0}, {4, STATE_IDLE, 1}}, {{0, false}, {1, false}}},
     }},
    // A line found on the auto-attendant route stays there while a channel that no line
    // owns plays (channel 1 below), so these cases keep one playing.
    {"a line seized on the auto attendant route leaves another line's channel alone", 2,
     {
         // Line 5 is on air on hybrid 0 (location 0), then the hardware loses and finds it.
         {cmd(5, COMMAND_ON_AIR), {{5, STATE_ON_AIR, 0}}, {}},
         {report(hw(5, 0, false, false, false, 0, false)), {{5, STATE_NOT_INSTALLED, 0}}, {}},
         {report(ring(0, 6, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
         {audio({0, 1}), {{0, STATE_AUTO_ATTENDANT, 0}}, {}},
         {report(hw(5, 0, false, true, true, 5)), {{5, STATE_AUTO_ATTENDANT, -1}}, {}},
         {cmd(5, COMMAND_DROP), {{5, STATE_IDLE, -1}}, {{1, false}}},
         {audio({0}), {{0, STATE_AUTO_ATTENDANT, 0}}, {}},
         {cmd(0, COMMAND_DROP), {{0, STATE_IDLE, 0}}, {{0, false}}},
     }},
    {"a line found on the auto attendant route gives up a channel it never played on", 2,
     {
         {audio({1}), {}, {}},
         {report(ring(5, 6, false)), {{5, STATE_HOLD, 0}}, {}},
         {report(hw(5, 0, false, false, false, 0, false)), {{5, STATE_NOT_INSTALLED, 0}}, {}},
         {report(hw(5, 0, false, true, true, 5)), {{5, STATE_AUTO_ATTENDANT, -1}}, {}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
         {cmd(5, COMMAND_DROP), {{5, STATE_IDLE, -1}, {1, STATE_AUTO_ATTENDANT, 0}}, {{1, false}}},
     }},
    {"a hybrid number left from an earlier call is not taken for a channel", 2,
     {
         {cmd(7, COMMAND_ON_AIR), {{7, STATE_ON_AIR, 1}}, {}},
         {cmd(7, COMMAND_DROP), {{7, STATE_IDLE, 1}}, {}},
         {report(ring(7, 6, true)), {{7, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"a line answered again before an audio status takes back the channel it left", 2,
     {
         {report(ring(0, 6, false)), {{0, STATE_HOLD, 0}}, {}},
         {cmd(0, COMMAND_DROP), {{0, STATE_IDLE, 0}}, {}},
         {report(ring(0, 6, true)), {{0, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    // A message that an earlier run started plays to nobody once the last call found on
    // the auto attendant has left it: it gets one stop. A channel that no line owns is
    // never handed out while the audio status shows it busy.
    {"a found call that hangs up stops the message left playing", 2,
     {
         {audio({1}), {}, {}},
         {report(found_on_attendant(5)), {{5, STATE_AUTO_ATTENDANT, -1}}, {}},
         {far_end_switch_on(), {}, {}},
         {report(far_end_gone(5)), {{5, STATE_IDLE, -1}}, {{1, false}}},
         {report(ring(1, 6, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"a found call put on hold stops it", 2,
     {
         {audio({1}), {}, {}},
         {report(found_on_attendant(5)), {}, {}},
         {cmd(5, COMMAND_HOLD), {{5, STATE_HOLD, -1}}, {{1, false}}},
     }},
    {"a found call taken on air stops it", 2,
     {
         {audio({1}), {}, {}},
         {report(found_on_attendant(5)), {}, {}},
         {cmd(5, COMMAND_ON_AIR), {{5, STATE_ON_AIR, 0}}, {{1, false}}},
     }},
    {"the message goes on while another found call hears it, then stops once", 2,
     {
         {audio({1}), {}, {}},
         {report(found_on_attendant(5)), {}, {}},
         {report(found_on_attendant(6)), {{6, STATE_AUTO_ATTENDANT, -1}}, {}},
         {cmd(5, COMMAND_DROP), {{5, STATE_IDLE, -1}}, {}},
         {aa_off(), {{6, STATE_IDLE, -1}}, {{1, false}}},
     }},
    {"a message playing to a found call is no channel for a new one", 1,
     {
         {aa_off(), {}, {}},
         {audio({0}), {}, {}},
         {report(found_on_attendant(5)), {{5, STATE_AUTO_ATTENDANT, -1}}, {}},
         {aa_on(), {{5, STATE_AUTO_ATTENDANT, -1}}, {}},
         {report(ring(1, 6, true)), {{1, STATE_RINGING, -1}}, {}},
         {audio({}), {{5, STATE_HOLD, -1}, {1, STATE_RINGING, -1}}, {}},
         {report(ring(1, 7, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"an answer waits while a menu prompt plays on the only channel", 1,
     {
         {audio({0}), {}, {}},
         {report(ring(1, 6, true)), {{1, STATE_RINGING, -1}}, {}},
         {audio({}), {}, {}},
         {report(ring(1, 7, true)), {{1, STATE_AUTO_ATTENDANT, 0}}, {{0, true}}},
     }},
    {"no audio module: the line keeps ringing", 0,
     {
         {report(ring(0, 6, true)), {{0, STATE_RINGING, -1}}, {}},
         {report(ring(0, 7, true)), {{0, STATE_RINGING, -1}}, {}},
     }},
};

class aa_sequences : public ::testing::TestWithParam<aa_case> {};

TEST_P(aa_sequences, run) {
    const aa_case& c = GetParam();
    auto m = started_module();
    m->aa_enabled = true;
    auto status = audio_status(c.num_channels, {});
    m->handle(status);

    int n = 0;
    for (const step& s : c.steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        m->clear();
        event e = s.e;
        switch (e.what) {
            case event::REPORT: m->handle(e.report); break;
            case event::AUDIO: {
                auto a = audio_status(c.num_channels, e.busy);
                m->handle(a);
                break;
            }
            case event::COMMAND: m->handle(e.cmd); break;
            case event::AA_OFF:
            case event::AA_ON: {
                auto g = global(GLOBAL_AUTO_ATTENDANT, e.what == event::AA_ON);
                m->handle(g);
                break;
            }
            case event::FAR_END_SWITCH_ON: {
                auto d = dip(module::kFarEndDisconnectSwitch, true);
                m->handle(d);
                break;
            }
        }
        for (const line_expect& l : s.lines) {
            EXPECT_EQ(m->line(l.line).state, l.state) << "line " << l.line;
            EXPECT_EQ(m->line(l.line).location, l.location) << "line " << l.line;
        }
        EXPECT_EQ(m->audio, s.requests);
        // A channel entry always belongs to the line that names it.
        for (const auto& [channel, line] : m->aa_channels()) EXPECT_EQ(line->location, channel);
    }
}

INSTANTIATE_TEST_SUITE_P(table, aa_sequences, ::testing::ValuesIn(kSequences), case_name());

TEST(aa_to_hold, return_to_hold_is_stamped_and_published_without_a_stop) {
    auto m = started_module();
    m->aa_enabled = true;
    auto status = audio_status(1, {});
    m->handle(status);
    m->clock = 5000;
    auto r = ring(3, 6, true);
    m->handle(r);
    m->clock = 5060;
    m->clear();
    auto done = audio_status(1, {});
    m->handle(done);
    EXPECT_EQ(m->line(3).state, STATE_HOLD);
    EXPECT_EQ(m->line(3).time, 5060);
    ASSERT_FALSE(m->line_statuses.empty());
    EXPECT_EQ(m->line_statuses.back().state, STATE_HOLD);
    EXPECT_EQ(m->line_statuses.back().time, 5060);
    EXPECT_TRUE(m->audio.empty());
    EXPECT_TRUE(m->aa_channels().empty());
}

TEST(aa_retry, a_freed_channel_retries_the_waiting_line_with_its_last_report) {
    auto m = started_module();
    m->aa_enabled = true;
    auto two = audio_status(2, {});
    m->handle(two);
    auto plays = ring(0, 6, true);
    m->handle(plays);
    auto waits = ring(1, 6, false);
    m->handle(waits);
    ASSERT_TRUE(m->line(1).aa_pending);

    // Both channels were taken; line 0's message ends. The waiting line is tried again
    // with its last report (still no loop current): it keeps waiting and is published.
    // Line 1 has waited longer, so it stays the next line and the marking leaves it alone.
    m->clock = 2000;
    m->clear();
    auto done = audio_status(2, {});
    m->handle(done);
    EXPECT_EQ(m->line(0).state, STATE_HOLD);
    EXPECT_EQ(m->line(1).state, STATE_HOLD);
    EXPECT_TRUE(m->line(1).aa_pending);
    EXPECT_EQ(m->published(1), 1);
    EXPECT_TRUE(m->audio.empty());

    // Without every channel taken beforehand there is no retry.
    m->clear();
    m->handle(done);
    EXPECT_EQ(m->published(1), 0);
}

}  // namespace
