// The voice-prompt menu: its tree, the transition rule and the audio requests.
#include "control/voice_prompt_menu.h"

#include "messaging/logger.h"
#include "messaging/names.h"

#include <cstring>

namespace {

constexpr int kChannel = 0;
constexpr int kRecordSlot = 0;
constexpr int kPlayFile = -2;
constexpr int kCurrentSlot = -1;

}  // namespace

const base::interval voice_prompt_menu::kAttendantWait(2.0);

voice_prompt_menu::voice_prompt_menu(audio_sink& owner) : m_owner(owner) { build(); }

voice_prompt_menu::~voice_prompt_menu() = default;

template <class Entry, class... Args>
Entry* voice_prompt_menu::make(Args&&... args) {
    auto entry = std::make_unique<Entry>(*this, std::forward<Args>(args)...);
    Entry* raw = entry.get();
    m_entries.push_back(std::move(entry));
    return raw;
}

void voice_prompt_menu::build() {
    auto* root = make<voice_prompt_node>("welcome.raw", "root menu");
    auto* aa = make<voice_prompt_node>("aa_menu.raw", "aa menu");
    auto* selection = make<voice_prompt_choice>("aa_choose.raw", "aa selection menu");
    auto* disable = make<voice_prompt_accept>("disable aa menu", false);
    auto* replay = make<voice_prompt_replay>("replay aa", false);
    auto* confirm_change = make<voice_prompt_node>("aa_confirm.raw", "confirm aa change");
    auto* accept_change = make<voice_prompt_accept>("accept aa change", false);
    auto* record_menu = make<voice_prompt_choice>("aa_record_choose.raw", "aa record menu");
    auto* record = make<voice_prompt_record>("aa_record.raw", "aa record");
    auto* replay_zero = make<voice_prompt_replay>("replay aa", true);
    auto* confirm_record = make<voice_prompt_node>("aa_confirm.raw", "confirm aa record");
    auto* accept_record = make<voice_prompt_accept>("accept aa record", true);

    root->keys = {{'1', aa}};
    aa->keys = {{'1', selection}, {'2', record_menu}, {'*', root}};
    selection->keys = {{'0', disable}, {'*', aa}};
    record_menu->keys = {{'*', aa}};
    for (char k = '1'; k <= '6'; ++k) {
        selection->keys[k] = replay;
        record_menu->keys[k] = record;
    }
    disable->successor = root;
    replay->successor = confirm_change;
    confirm_change->keys = {{'1', accept_change}, {'2', replay}, {'*', aa}};
    accept_change->successor = root;
    record->successor = replay_zero;
    replay_zero->successor = confirm_record;
    confirm_record->keys = {{'1', accept_record}, {'2', replay_zero}, {'*', aa}};
    accept_record->successor = root;
    m_root = root;
}

// Enters each entry returned until one stays.
void voice_prompt_menu::follow(voice_prompt* next) {
    while (next != m_current) {
        m_current = next;
        next = next->enter();
    }
}

void voice_prompt_menu::begin(int mask) {
    m_device = mask;
    selected_slot = 0;
    g_log << "BEGINNING VOICE PROMPT MODE ON DEVICE " << mask;
    g_log.flush(INFO);
    // A session takes over no recording: one an earlier session left running (a hang-up
    // or a drop-out during it) would hold every prompt's end back and be what gets
    // installed. Its take stays in slot 0.
    record(false);
    m_held.reset();
    // Lifting the handset has turned the auto attendant off; the line logic's stop of its
    // channel comes before its report of that.
    m_attendant_wait = m_attendant_on;
    m_attendant_deadline = m_clock() + kAttendantWait;
    m_current = m_root;
    follow(m_root->enter());
}

void voice_prompt_menu::key(int code) {
    if (!m_current) return;
    if (code < 0 || code >= static_cast<int>(std::strlen(kDtmfDigits))) {
        // A surface can send these as often as it is polled.
        g_log << "ignoring key code " << code << " from device " << m_device;
        g_log.flush_limited(WARN, "menu key code");
        return;
    }
    follow(m_current->key(kDtmfDigits[code]));
}

void voice_prompt_menu::hook(bool off_hook) {
    if (!off_hook) end();
}

// The status is stored first: what the entries start on it must see the channel as it is.
void voice_prompt_menu::audio_status(const msg_audio_status& status) {
    const bool was_busy = m_status.is_busy(kChannel);
    m_status = status;
    if (!m_current) return;
    // The idle that the menu's own stop brings ends nothing: it only lets the held start go.
    if (m_held) {
        release();
        return;
    }
    if (m_current == m_playing && !status.recording && was_busy && !status.is_busy(kChannel))
        follow(m_current->audio_finished());
}

void voice_prompt_menu::system_status(const msg_logic_system_status& status) {
    m_attendant_on = status.aa_enabled;
    if (!m_attendant_wait || status.aa_enabled) return;
    m_attendant_wait = false;
    release();
}

void voice_prompt_menu::tick() {
    if (!m_attendant_wait || m_clock() < m_attendant_deadline) return;
    m_attendant_wait = false;
    release();
}

void voice_prompt_menu::end() {
    g_log << "ENDING VOICE PROMPT MODE ON DEVICE " << m_device;
    g_log.flush(INFO);
    m_current = nullptr;
    m_playing = nullptr;
    m_held.reset();
    m_attendant_wait = false;
    m_device = -1;
}

void voice_prompt_menu::play(int slot, const std::string& file) {
    m_playing = m_current;
    m_held = start{slot, file};
    if (channel_busy()) send_stop();
    release();
}

void voice_prompt_menu::release() {
    if (!m_held || m_attendant_wait || channel_busy()) return;
    auto m = std::make_unique<msg_audio_control>();
    m->channel = kChannel;
    m->start = true;
    m->slot = m_held->slot;
    m->file = m_held->file;
    m_held.reset();
    m_owner.request_audio(m.release());
}

void voice_prompt_menu::play_prompt(const std::string& file) { play(kPlayFile, kPromptDir + file); }

void voice_prompt_menu::play_slot(int slot) { play(slot, ""); }

// A key's stop: what was held to start goes with it.
void voice_prompt_menu::stop_playback() {
    m_held.reset();
    send_stop();
}

void voice_prompt_menu::send_stop() {
    auto m = std::make_unique<msg_audio_control>();
    m->channel = kChannel;
    m->start = false;
    m->slot = kCurrentSlot;
    m_owner.request_audio(m.release());
}

void voice_prompt_menu::record(bool start) {
    auto m = std::make_unique<msg_audio_record>();
    m->slot = kRecordSlot;
    m->start = start;
    m_owner.request_audio(m.release());
}

void voice_prompt_menu::install(int slot, bool copy_from_zero) {
    auto m = std::make_unique<msg_audio_ogm>();
    m->slot = slot;
    m->copy_from_zero = copy_from_zero;
    m_owner.request_audio(m.release());
}
