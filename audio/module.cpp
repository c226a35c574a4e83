/*
 * Turns bus messages into playback, recording and slot changes, and publishes the resulting
 * `msg_audio_status`. `start` must run before any handler, since it creates the recorder and the
 * playback channel. `start_playback` opens a channel, asks the loop to watch its poll descriptor
 * and records it in `channel_by_fd`. `on_fd_ready` routes each ready descriptor to the recorder or
 * to that channel, and unwatches a channel once it has closed itself. Each tick closes stalled
 * channels and publishes status only when it changed. Building a status has a side effect: it can
 * end an over-limit recording.
 */
#include "audio/module.h"

#include "base/interval.h"
#include "messaging/logger.h"

#include <unistd.h>

// `m_steady_ms` defaults to `base::monotonic_ms` until `set_steady_clock` replaces it.
module::module(const address& own, ogm_slots s)
    : component<ipc_loop>(own), slots(std::move(s)), m_steady_ms(base::monotonic_ms) {}

module::~module() = default;

void module::run() {
    subscribe(::type_key<msg_switch_resync>());
    start();
    ipc_loop::run();
}

void module::start() {
    // Falls back to slot 1 when the current file is missing or does not hold a plain integer.
    current_slot = slots.read_current(1);
    recorder = std::make_unique<recording_channel>();
    auto playback = std::make_unique<playback_channel>();
    // The device is checked once at start: a module without one ends here (status 1).
    if (playback->open_pcm() >= 0) playback_channels.push_back(std::move(playback));
    for (auto& channel : playback_channels) channel->close_pcm();
    // The watches are index-aligned with `playback_channels`.
    m_stall_watches.assign(playback_channels.size(), stall_watch(kPeriodMs));
    // Forced, so the first status goes out even if it equals the default `last_audio_status`.
    send_audio_status(true);
    set_period(kPeriodMs);
}

void module::tick(time_t) {
    close_stalled_playback();
    send_audio_status(false);
}

void module::close_stalled_playback() {
    const long long now = m_steady_ms();
    for (size_t i = 0; i < playback_channels.size(); ++i) {
        playback_channel& channel = *playback_channels[i];
        stall_watch& watch = m_stall_watches[i];
        if (!channel.is_active()) {
            // Resetting an idle channel's watch keeps time spent closed from counting toward a
            // stall once it plays again.
            watch.reset();
            continue;
        }
        // A 1600-frame buffer gives 1600 × 1000 / 8000 = 200 ms, so the limit is 1200 ms.
        const long long limit = channel.buffer_time_ms() + kStallGraceMs;
        if (!watch.stalled(channel.position(), now, limit)) continue;
        g_log << "playback channel " << i << " has not moved for " << limit << " ms; closing it";
        g_log.flush(WARN);
        // This unwatches the channel just as a stop request does. The watch reset lets the next
        // playback start from a clean state.
        stop_playback(static_cast<int>(i));
        watch.reset();
    }
}

void module::handle(msg_switch_resync&) { send_audio_status(true); }

std::unique_ptr<msg_audio_status> module::status_now() {
    auto status = std::make_unique<msg_audio_status>();
    // Slot 0, the recording slot, never counts as an outgoing message here.
    status->has_ogm = current_slot > 0 && slots.readable(current_slot);
    for (size_t i = 0; i < playback_channels.size(); ++i)
        if (playback_channels[i]->is_active()) status->busy_channels.insert(static_cast<int>(i));
    status->num_channels = static_cast<int>(playback_channels.size());
    // `is_recording` may end a recording past its limit, and the next line then drops its
    // descriptor; every tick therefore enforces the limit.
    status->recording = recorder != nullptr && recorder->is_recording();
    forget_ended_recording();
    return status;
}

void module::send_audio_status(bool force) {
    auto status = status_now();
    // Only statuses that were actually published are remembered for the comparison.
    if (!force && !status->changed(last_audio_status)) return;
    last_audio_status = *status;
    send_info(status.release());
}

void module::report_busy(int index) {
    auto status = status_now();
    // The index is added though the channel is idle. The non-forced send that follows in the
    // control handler then sees a difference and publishes the channel as free.
    status->busy_channels.insert(index);
    last_audio_status = *status;
    send_info(status.release());
}

void module::handle(msg_audio_ogm& m) {
    // A slot that could not be filled is not made current: the old message stays on.
    if (m.copy_from_zero && !slots.copy_from_zero(m.slot)) {
        ::sync();
        return;
    }
    // The current slot changes only after a successful copy, or when no copy was asked for.
    current_slot = m.slot;
    slots.write_current(m.slot);
    ::sync();
}

void module::handle(msg_audio_control& m) {
    // An out-of-range channel is ignored, and no status is sent.
    if (m.channel < 0 || m.channel >= static_cast<int>(playback_channels.size())) return;
    // A start for a busy channel or a stop for an idle one changes nothing; only the status check
    // below runs.
    if (m.start != playback_channels[m.channel]->is_active()) {
        if (m.start) {
            // A start that plays nothing (a slot never recorded, say) still ends the way a
            // played message does, busy and then free: the voice menu and the auto
            // attendant wait for that change and would otherwise wait for ever.
            if (!start_playback(m.channel, m)) report_busy(m.channel);
        } else {
            stop_playback(m.channel);
        }
    }
    send_audio_status(false);
}

bool module::start_playback(int index, const msg_audio_control& m) {
    std::string file;
    // Slot -1 plays the current slot, -2 plays a prompt path after checking it, and any other
    // value names a slot.
    if (m.slot == -1) {
        file = slots.ogm_slot_path(current_slot);
    } else if (m.slot == -2) {
        if (!ogm_slots::is_prompt_path(m.file)) {
            g_log << "refusing to play " << m.file << ": prompts are files directly in " << ogm_slots::kPromptDir;
            g_log.flush(ERROR);
            return false;
        }
        file = m.file;
    } else {
        file = slots.ogm_slot_path(m.slot);
    }
    playback_channel& channel = *playback_channels[index];
    channel.begin(file);
    // `begin` closes the PCM again when the file fails to open, so an inactive channel here means
    // nothing plays.
    if (!channel.is_active()) return false;
    // A descriptor the loop cannot serve would leave the channel busy for ever.
    if (!watch(channel.poll_fd(), channel.wants_read(), channel.wants_write())) {
        channel.end();
        return false;
    }
    // `on_fd_ready` finds the channel by this key.
    channel_by_fd[channel.poll_fd()] = &channel;
    return true;
}

void module::stop_playback(int index) {
    playback_channel& channel = *playback_channels[index];
    // The channel is unwatched and erased before `end`, because `end` resets `poll_fd` to -1.
    watch(channel.poll_fd(), false, false);
    channel_by_fd.erase(channel.poll_fd());
    channel.end();
}

void module::handle(msg_audio_record& m) {
    g_log << (m.start ? "starting record" : "stopping record");
    g_log.flush(INFO);
    // A repeated request only drops the descriptor of a recording that has already ended.
    if (m.start == recorder->is_recording()) {
        forget_ended_recording();
        return;
    }
    if (m.start) {
        recorder->begin(slots.ogm_slot_path(m.slot));
        if (recorder->has_file()) {
            if (watch(recorder->poll_fd(), recorder->wants_read(), recorder->wants_write()))
                m_recorder_fd = recorder->poll_fd();
            else
                recorder->end();
        }
    } else {
        // The saved descriptor is used because the recorder's own one would read -1 after `end`.
        if (m_recorder_fd >= 0) watch(m_recorder_fd, false, false);
        m_recorder_fd = -1;
        recorder->end();
        ::sync();
    }
    send_audio_status(false);
}

void module::forget_ended_recording() {
    // Nothing to do while the file is still open, or when no descriptor is watched.
    if (m_recorder_fd < 0 || recorder->has_file()) return;
    watch(m_recorder_fd, false, false);
    m_recorder_fd = -1;
}

void module::on_fd_ready(int fd) {
    // The recorder's descriptor never appears in `channel_by_fd`, so it is checked first.
    if (fd == m_recorder_fd) {
        recorder->process();
        forget_ended_recording();
        return;
    }
    auto it = channel_by_fd.find(fd);
    // A descriptor whose channel was already stopped is ignored.
    if (it == channel_by_fd.end()) return;
    playback_channel* channel = it->second;
    channel->process();
    // The channel stays watched until its last queued frame has played and it closed
    // its PCM by itself.
    if (!channel->is_active()) {
        watch(fd, false, false);
        channel_by_fd.erase(it);
    }
}
