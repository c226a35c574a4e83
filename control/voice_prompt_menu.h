// The voice-prompt menu: from a surface's handset an operator chooses which recorded
// outgoing message (slot 1..6) the auto attendant plays, disables it (slot 0), or records
// a new message into a slot. Prompts are files under /usr/share/vmenu/ played on channel
// 0 of the audio module; keys are the surface's DTMF digit codes.
//
//   root menu          welcome.raw           1 -> aa menu
//   aa menu            aa_menu.raw           1 -> aa selection menu, 2 -> aa record menu, * -> root
//   aa selection menu  aa_choose.raw         0 -> disable aa, 1..6 -> replay aa (selected),
//                                            * -> aa menu
//   replay aa          the selected slot     then confirm aa change
//   confirm aa change  aa_confirm.raw        1 -> accept aa change, 2 -> replay aa, * -> aa menu
//   aa record menu     aa_record_choose.raw  1..6 -> aa record, * -> aa menu
//   aa record          aa_record.raw         then records slot 0; any key -> replay aa (slot 0)
//   confirm aa record  aa_confirm.raw        1 -> accept aa record, 2 -> replay aa (slot 0),
//                                            * -> aa menu
//   disable aa / accept aa change / accept aa record: install the slot (the last copying
//   slot 0 into it), then root menu
//
// The menu lives inside the control-surface module for one surface at a time (device -1:
// none). A session begins by stopping any recording an earlier one left running; its end
// says nothing to the audio module. It owns its entries; requests go out through the
// audio_sink, which takes each.
//
// The audio module ignores a start on a busy channel, so the menu never asks for one while
// its last audio status shows channel 0 busy: it stops the channel and holds the start
// until a status shows it idle. That idle ends no entry's audio (no recording starts on
// it), and a key that stops the channel cancels the held start. A session begun while the
// line logic still reports the auto attendant on holds every start until the line logic
// reports it off (at most 2 s): the line logic stops the attendant's channel before that
// report, and that stop must not cut the welcome.
#pragma once

#include "base/interval.h"
#include "control/voice_prompt.h"
#include "messaging/hardware_messages.h"
#include "messaging/logic_messages.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where the menu's requests to the audio module go; takes ownership of each.
class audio_sink {
public:
    virtual ~audio_sink() = default;
    virtual void request_audio(msg_request* m) = 0;
};

class voice_prompt_menu {
public:
    static constexpr const char* kPromptDir = "/usr/share/vmenu/";
    using clock = std::function<base::interval()>;
    // How long a session waits for the line logic to report the auto attendant off.
    static const base::interval kAttendantWait;

    explicit voice_prompt_menu(audio_sink& owner);
    ~voice_prompt_menu();
    voice_prompt_menu(const voice_prompt_menu&) = delete;
    voice_prompt_menu& operator=(const voice_prompt_menu&) = delete;

    void begin(int mask);
    // A DTMF digit code 0..15 from the surface in the mode.
    void key(int code);
    void hook(bool off_hook);
    void audio_status(const msg_audio_status& status);
    void system_status(const msg_logic_system_status& status);
    // Ends the wait for the line logic once kAttendantWait has passed; the owner calls it
    // periodically.
    void tick();
    void end();
    void set_clock(clock now) { m_clock = std::move(now); }

    int device() const { return m_device; }
    bool active() const { return m_device != -1; }
    const voice_prompt* current() const { return m_current; }

    // For the entries.
    void play_prompt(const std::string& file);
    void play_slot(int slot);
    void stop_playback();
    void record(bool start);
    void install(int slot, bool copy_from_zero);
    bool channel_busy() const { return m_status.is_busy(0); }

    int selected_slot = 0;

private:
    template <class Entry, class... Args>
    Entry* make(Args&&... args);
    void build();
    void follow(voice_prompt* next);
    void play(int slot, const std::string& file);
    void send_stop();
    // Sends the held start once nothing holds it back.
    void release();

    struct start {
        int slot;
        std::string file;
    };

    audio_sink& m_owner;
    int m_device = -1;
    voice_prompt* m_current = nullptr;
    voice_prompt* m_playing = nullptr;
    voice_prompt* m_root = nullptr;
    std::vector<std::unique_ptr<voice_prompt>> m_entries;
    msg_audio_status m_status;
    // The start asked for while channel 0 was busy or the auto attendant not yet off.
    std::optional<start> m_held;
    bool m_attendant_on = false;  // as the line logic last reported it
    bool m_attendant_wait = false;
    base::interval m_attendant_deadline;
    clock m_clock = base::monotonic_now;
};
