// The auto attendant: playback channels handed out to answered lines, and the audio
// module's reports of which channels are still playing.
//
// A channel's entry in aa_channels belongs to one line. It is made when the line is
// answered and stays while the line waits for loop current (the channel is not playing
// yet, so the audio module reports it free); it goes when the line leaves the auto
// attendant, when the line stops waiting without playing (a command took it elsewhere),
// when an audio status shows its message finished, or when the hardware finds the line on
// the auto-attendant route with no channel of its own. A line holds one entry at most.
//
// A line that the hardware found on the auto-attendant route has no entry: whatever plays
// to it was started by an earlier run. It returns to hold once no channel plays that no
// line owns, so that message runs to its end and the caller is never left on dead air.
// When the last such call leaves the auto attendant any other way, that message plays to
// nobody and is stopped; if it left before the audio module's first status, that status
// brings the stops. A channel busy without an entry is never handed out.
#include "logic/line_state.h"
#include "logic/module.h"
#include "messaging/logger.h"
#include "messaging/names.h"

#include <algorithm>
#include <utility>

int module::allocate_aa_channel(line_state& line) {
    // A line holds one channel at most; an entry left over from an earlier answer goes.
    for (auto it = m_aa_channels.begin(); it != m_aa_channels.end();)
        it = it->second == &line ? m_aa_channels.erase(it) : std::next(it);

    // A channel busy without an entry plays what this run did not start (an earlier run's
    // message, a menu prompt): a start there would be ignored, and its end would cut the
    // new caller off after hearing only the rest of it.
    for (int channel = 0; channel < m_last_audio_status.num_channels; ++channel) {
        if (m_aa_channels.count(channel) == 0 && !m_last_audio_status.is_busy(channel)) {
            m_aa_channels[channel] = &line;
            return channel;
        }
    }
    return -1;
}

int module::release_aa_channel(const line_state& line) {
    for (auto it = m_aa_channels.begin(); it != m_aa_channels.end(); ++it) {
        if (it->second == &line) {
            const int channel = it->first;
            m_aa_channels.erase(it);
            return channel;
        }
    }
    return -1;
}

void module::send_audio_control(int channel, bool start) {
    if (start)
        m_stops_sent.erase(channel);
    else
        m_stops_sent.insert(channel);
    auto* m = new msg_audio_control;
    m->channel = channel;
    m->start = start;
    m->slot = -1;
    send_request(m, address(MODULE_AUDIO, 0, -1));
}

bool module::may_play_unowned_message() const {
    // Without an audio status the module may still be starting, until the wait for first
    // reports is over; from then on no audio module has spoken, and nothing plays.
    if (!m_audio_status_seen) return !m_report_wait_over;
    for (int channel : m_last_audio_status.busy_channels)
        if (m_aa_channels.count(channel) == 0) return true;
    return false;
}

bool module::owns_a_channel(const line_state& line) const {
    return std::any_of(m_aa_channels.begin(), m_aa_channels.end(),
                       [&](const auto& entry) { return entry.second == &line; });
}

void module::stop_unowned_messages() {
    for (const auto& line : m_lines)
        if (line->state == STATE_AUTO_ATTENDANT && !owns_a_channel(*line)) return;  // still heard
    if (!m_audio_status_seen) {
        m_stops_owed = true;
        return;
    }
    for (int channel : m_last_audio_status.busy_channels) {
        if (m_aa_channels.count(channel) != 0 || m_stops_sent.count(channel) != 0) continue;
        g_log << "Stopping the message on channel " << channel << ": nobody hears it any more";
        g_log.flush(INFO);
        send_audio_control(channel, false);
    }
}

void module::end_unowned_attendant_calls() {
    bool ended = false;
    for (auto& line : m_lines) {
        if (line->state == STATE_AUTO_ATTENDANT && !owns_a_channel(*line)) {
            line->aa_to_hold();
            ended = true;
        }
    }
    // No message was known to play to them, but an audio module that has not reported yet
    // may still be playing one that an earlier run started.
    if (ended) stop_unowned_messages();
}

void line_state::aa_answer(const msg_usb_line_status& report) {
    // A waiting line answers on the channel it already holds (the audio status keeps the
    // entry of a waiting line).
    if (location == -1) location = owner->allocate_aa_channel(*this);
    if (location == -1) return;  // every channel busy: try again at the next report

    if (report.loop_current) {
        set_state(STATE_AUTO_ATTENDANT);
        aa_pending = false;
        owner->send_audio_control(location, true);
    } else {
        // Off hook on hold until loop current arrives; the channel stays ours meanwhile.
        set_state(STATE_HOLD);
        aa_pending = true;
    }
}

void line_state::aa_retry(const msg_usb_line_status& report) {
    if (aa_pending) aa_answer(report);
}

void line_state::aa_to_hold() {
    if (state != STATE_AUTO_ATTENDANT) return;
    // Straight to hold first, so that set_state sends no stop for a finished message and
    // the transition time is now.
    time = static_cast<int>(owner->now());
    state = STATE_HOLD;
    set_state(STATE_HOLD);
    publish();
}

void module::handle(msg_audio_status& m) {
    const int old_num_channels = m_last_audio_status.num_channels;
    const size_t old_entries = m_aa_channels.size();

    m_last_audio_status.source = m.source;
    m_last_audio_status.has_ogm = m.has_ogm;
    m_last_audio_status.busy_channels = m.busy_channels;
    m_last_audio_status.num_channels = m.num_channels;
    m_last_audio_status.recording = m.recording;
    m_audio_status_seen = true;
    for (auto it = m_stops_sent.begin(); it != m_stops_sent.end();)
        it = m.is_busy(*it) ? std::next(it) : m_stops_sent.erase(it);
    // Only this first status can show what played to the calls that left before it: a
    // channel busy in a later one may carry a menu prompt.
    if (std::exchange(m_stops_owed, false)) stop_unowned_messages();

    std::vector<int> finished;
    for (auto& [channel, line] : m_aa_channels) {
        if (m.is_busy(channel)) continue;
        // Answered but still waiting for loop current: not playing yet, not finished.
        if (line->aa_pending && line->location == channel) continue;
        if (line->location == channel) line->aa_to_hold();
        finished.push_back(channel);
    }
    for (int channel : finished) m_aa_channels.erase(channel);

    if (!may_play_unowned_message()) end_unowned_attendant_calls();

    if (static_cast<int>(old_entries) < old_num_channels || finished.empty()) return;

    // Every channel was taken: serve the waiting lines first in next-line order.
    auto less = [](const line_state* a, const line_state* b) { return *a < *b; };
    std::vector<line_state*> waiting;
    for (auto& line : m_lines) {
        if (!line->aa_pending) continue;
        waiting.push_back(line.get());
        std::push_heap(waiting.begin(), waiting.end(), less);
    }
    for (size_t served = 0; served < finished.size() && !waiting.empty(); ++served) {
        std::pop_heap(waiting.begin(), waiting.end(), less);
        line_state* line = waiting.back();
        waiting.pop_back();
        line->aa_retry(line->last_hw_status);
        line->publish();
    }
}
