// The menu entries.
#include "control/voice_prompt.h"

#include "control/voice_prompt_menu.h"

voice_prompt* voice_prompt::enter() {
    if (!m_file.empty()) m_menu.play_prompt(m_file);
    return this;
}

voice_prompt* voice_prompt::key(char) { return this; }

voice_prompt* voice_prompt::audio_finished() { return this; }

voice_prompt* voice_prompt_node::enter() {
    pending = nullptr;
    return voice_prompt::enter();
}

voice_prompt* voice_prompt_node::key(char k) {
    m_menu.stop_playback();
    auto it = keys.find(k);
    if (it == keys.end()) {
        replay_prompt = true;
        m_menu.play_prompt("unknown.raw");
        return this;
    }
    // The stop just asked for ends the prompt; the move waits until the audio is idle,
    // so the next prompt does not find the channel still busy.
    if (m_menu.channel_busy()) {
        pending = it->second;
        return this;
    }
    return it->second;
}

voice_prompt* voice_prompt_node::audio_finished() {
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
