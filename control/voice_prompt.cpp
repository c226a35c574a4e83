// The menu entries.
#include "control/voice_prompt.h"

#include "control/voice_prompt_menu.h"

voice_prompt* voice_prompt::enter() {
    if (!m_file.empty()) m_menu.play_prompt(m_file);
    return this;
}

voice_prompt* voice_prompt::key(char) { return this; }

voice_prompt* voice_prompt::audio_finished() { return this; }

// A visit starts clean: what a key of an earlier visit asked for (one left while "unknown"
// played) would replay the prompt or move on at the end of this visit's prompt.
voice_prompt* voice_prompt_node::enter() {
    pending = nullptr;
    unknown_pending = false;
    replay_prompt = false;
    return voice_prompt::enter();
}

voice_prompt* voice_prompt_node::key(char k) {
    m_menu.stop_playback();
    auto it = keys.find(k);
    const bool known = it != keys.end();
    // A known key takes the place of the prompt's replay that an earlier unknown one asked
    // for: else the stop's idle would replay the prompt, which forgets the key.
    if (known) replay_prompt = false;
    // The stop just asked for ends the prompt; what the key does waits until the audio is
    // idle, so the next prompt does not find the channel still busy and the stop's idle is
    // not taken for the end of "unknown".
    if (m_menu.channel_busy()) {
        pending = known ? it->second : nullptr;
        unknown_pending = !known;
        return this;
    }
    if (known) return it->second;
    play_unknown();
    return this;
}

// "unknown", then the node's own prompt again once it ends.
void voice_prompt_node::play_unknown() {
    replay_prompt = true;
    m_menu.play_prompt("unknown.raw");
}

voice_prompt* voice_prompt_node::audio_finished() {
    if (unknown_pending) {
        unknown_pending = false;
        play_unknown();
        return this;
    }
    if (replay_prompt) {
        replay_prompt = false;
        enter();
    }
    return pending ? pending : this;
}

voice_prompt* voice_prompt_choice::key(char k) {
    if (k >= '0' && k <= '6') m_menu.selected_slot = k - '0';
    return voice_prompt_node::key(k);
}

voice_prompt* voice_prompt_replay::enter() {
    m_menu.play_slot(m_slot_zero ? 0 : m_menu.selected_slot);
    return this;
}

voice_prompt* voice_prompt_record::key(char) {
    if (m_recording) m_menu.record(false);
    return successor;
}

voice_prompt* voice_prompt_record::audio_finished() {
    m_menu.record(true);
    m_recording = true;
    return this;
}

voice_prompt* voice_prompt_accept::enter() {
    m_menu.install(m_menu.selected_slot, m_copy);
    return successor;
}
