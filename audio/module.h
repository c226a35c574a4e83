// The audio module (melvor).
//
// `module` plays outgoing messages and voice prompts on its playback channel, records
// new messages into slot 0 on its recording channel, keeps the current outgoing-message
// slot, and publishes `msg_audio_status` when it changes, on a resync, and when asked.
// The channels' PCM poll descriptors are served by the daemon's loop with the bus.
//
// A playback channel whose stream stops moving (a device that stops taking frames) is
// closed at a tick, as a stop request would close it, once it has stood still for longer
// than its buffer time plus kStallGraceMs.
//
// module_main builds one module and destroys it when the loop ends; the module owns its
// channels. Everything runs on the loop's one thread.
#pragma once

#include "audio/playback_channel.h"
#include "audio/recording_channel.h"
#include "audio/slots.h"
#include "audio/stall_watch.h"
#include "messaging/catalogue.h"
#include "messaging/ipc_loop.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class module : public component<ipc_loop> {
public:
    static constexpr int kPeriodMs = 250;
    static constexpr long long kStallGraceMs = 1000;

    explicit module(const address& own, ogm_slots slots = ogm_slots());
    ~module() override;

    // Start-up (current slot, channels, device check, status), then the loop.
    void run() override;
    // Start-up alone, for run() and for tests that drive the handlers.
    void start();

    using component<ipc_loop>::handle;
    void handle(msg_switch_resync& m) override;
    void handle(msg_audio_ogm& m) override;
    void handle(msg_audio_control& m) override;
    void handle(msg_audio_record& m) override;
    void tick(time_t now) override;
    void on_fd_ready(int fd) override;

    // Publishes the status when it changed since the last one published, or when forced.
    virtual void send_audio_status(bool force);

    std::map<int, playback_channel*> channel_by_fd;
    std::vector<std::unique_ptr<playback_channel>> playback_channels;
    std::unique_ptr<recording_channel> recorder;
    msg_audio_status last_audio_status;
    int current_slot = 1;
    ogm_slots slots;

    // The descriptor watched for the recording, -1 when none is.
    int recording_fd() const { return m_recorder_fd; }

    // For tests: the steady clock, in milliseconds, that times a stalled playback.
    void set_steady_clock(std::function<long long()> clock) { m_steady_ms = std::move(clock); }

private:
    // What the status is now; a recording past its limit ends here.
    std::unique_ptr<msg_audio_status> status_now();
    // Publishes the status with the channel busy, for a start that played nothing: the
    // status after it shows the channel free again.
    void report_busy(int index);
    // False when nothing plays: the file was refused or could not be opened.
    bool start_playback(int index, const msg_audio_control& m);
    void stop_playback(int index);
    // Closes each playback channel whose stream has stood still for too long.
    void close_stalled_playback();
    // Stops watching the recorder's descriptor once its recording has ended.
    void forget_ended_recording();

    int m_recorder_fd = -1;
    std::vector<stall_watch> m_stall_watches;  // one per playback channel
    std::function<long long()> m_steady_ms;
};
