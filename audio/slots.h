// The outgoing-message slots: numbered raw audio files (S16_LE, 8000 Hz, mono, no
// header) in one directory, and the current-slot file that names the one the auto
// attendant plays. Slot 0 is where recordings land; as the current slot it means "no
// outgoing message". Any other number a request names is used as it stands.
//
//   file       contents                               example
//   <dir>/N    the samples of slot N                  "/mnt/cf/ogm/3": 00 00 ff 7f 01 80 ...
//   <dir>/current  the current slot, decimal, no line end   "3" = 33
//
// A value type; the module keeps one.
#pragma once

#include <string>

class ogm_slots {
public:
    static constexpr const char* kDir = "/mnt/cf/ogm";
    static constexpr const char* kPromptDir = "/usr/share/vmenu/";

    explicit ogm_slots(std::string dir = kDir) : m_dir(std::move(dir)) {}

    // "<dir>/N".
    std::string ogm_slot_path(int slot) const { return m_dir + "/" + std::to_string(slot); }
    std::string current_path() const { return m_dir + "/current"; }

    // The current slot, or `fallback` when the file is missing, unreadable or holds
    // anything but one decimal number (white space around it is allowed).
    int read_current(int fallback) const;
    // Rewrites the current-slot file whole; a file that cannot be written is left alone.
    void write_current(int slot) const;
    // Copies slot 0 into the slot through a temporary file renamed over it, so the slot
    // holds either its old or its new recording. False (with ERROR "failed to install
    // ogm: ...") when it could not.
    bool copy_from_zero(int slot) const;
    bool readable(int slot) const;
    // The text a failed copy logs after "failed to install ogm: ".
    std::string copy_text(int slot) const { return "cp " + ogm_slot_path(0) + " " + ogm_slot_path(slot); }

    // True for a prompt file that lies directly in the prompt directory: a name after the
    // prefix with no "/" and no "..". A request never reaches another file.
    static bool is_prompt_path(const std::string& path);

private:
    std::string m_dir;
};
