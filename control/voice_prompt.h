// The entries of the voice-prompt menu. Each operation returns the entry to go to; the
// entry itself means "stay". The menu owns every entry and deletes them with itself;
// entries only point at each other and at the menu.
//
//   voice_prompt         plays its prompt on entry (if it has one)
//   voice_prompt_actor   moves on to its successor when the audio finishes
//   voice_prompt_node    a prompt with a key map; a key pressed while the prompt still
//                        plays stops it and is held as `pending` until the audio is idle
//                        (an unknown one as `unknown_pending`); entering it clears both
//                        and the replay mark
//   voice_prompt_choice  a node whose keys '0'..'6' also choose the selected slot
//   voice_prompt_replay  plays slot 0 or the selected slot, then its successor
//   voice_prompt_record  after its prompt records slot 0; any key stops and moves on (a
//                        prompt still playing is stopped by the replay's start)
//   voice_prompt_accept  installs the selected slot and passes straight on
#pragma once

#include <map>
#include <string>

class voice_prompt_menu;

class voice_prompt {
public:
    voice_prompt(voice_prompt_menu& menu, std::string file, std::string name)
        : m_menu(menu), m_file(std::move(file)), m_name(std::move(name)) {}
    virtual ~voice_prompt() = default;
    voice_prompt(const voice_prompt&) = delete;
    voice_prompt& operator=(const voice_prompt&) = delete;

    virtual voice_prompt* enter();
    virtual voice_prompt* key(char k);
    virtual voice_prompt* audio_finished();

    const std::string& name() const { return m_name; }

protected:
    voice_prompt_menu& m_menu;
    std::string m_file;

private:
    std::string m_name;
};

class voice_prompt_actor : public voice_prompt {
public:
    using voice_prompt::voice_prompt;
    voice_prompt* audio_finished() override { return successor; }

    voice_prompt* successor = nullptr;
};

class voice_prompt_node : public voice_prompt {
public:
    using voice_prompt::voice_prompt;
    voice_prompt* enter() override;
    voice_prompt* key(char k) override;
    voice_prompt* audio_finished() override;

    std::map<char, voice_prompt*> keys;
    voice_prompt* pending = nullptr;
    // An unknown key pressed while the channel was busy: "unknown" waits for it to be idle.
    bool unknown_pending = false;
    bool replay_prompt = false;

private:
    void play_unknown();
};

class voice_prompt_choice : public voice_prompt_node {
public:
    using voice_prompt_node::voice_prompt_node;
    voice_prompt* key(char k) override;
};

class voice_prompt_replay : public voice_prompt_actor {
public:
    voice_prompt_replay(voice_prompt_menu& menu, std::string name, bool slot_zero)
        : voice_prompt_actor(menu, "", std::move(name)), m_slot_zero(slot_zero) {}
    voice_prompt* enter() override;

private:
    bool m_slot_zero;
};

class voice_prompt_record : public voice_prompt_actor {
public:
    using voice_prompt_actor::voice_prompt_actor;
    voice_prompt* key(char k) override;
    voice_prompt* audio_finished() override;

private:
    // Set once a recording was asked for; never cleared, so a key during the prompt of a
    // later visit also asks to stop recording.
    bool m_recording = false;
};

class voice_prompt_accept : public voice_prompt_actor {
public:
    voice_prompt_accept(voice_prompt_menu& menu, std::string name, bool copy_from_zero)
        : voice_prompt_actor(menu, "", std::move(name)), m_copy(copy_from_zero) {}
    voice_prompt* enter() override;
    voice_prompt* key(char) override { return successor; }

private:
    bool m_copy;
};
