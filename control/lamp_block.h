// The lamp block: the 26 bytes that every control surface receives whole (mask 15) and
// shows as its line lamps and three system flags.
//
//   byte     content
//   0        always 0
//   1        bit 0 auto attendant enabled, bit 1 busied out, bit 2 a surface is in
//            voice-prompt mode; other bits 0
//   2 + 2n   lamp code of line n (n = 0..11)
//   3 + 2n   lamp value of line n
//
// Lamp code and value by line state:
//   idle 3/0; loop thru 1/0; busied out (local or remote) 2/0; ringing 4/0;
//   hold (local or remote) 5/priority; screened hold (local or remote) 6/priority;
//   auto attendant (local or remote) 7/0; handset 8/holder's mask (low 8 bits);
//   on air 9/(2 x hybrid + 1, + 1 when locked); remote handset or on air 8/255;
//   not installed or unknown 0/0.
//
// Example: AA enabled, line 0 on air on hybrid 1 and locked, line 1 ringing, the rest idle:
//   00 01 09 04 04 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00 03 00
//
// A plain value owned by the module; each status rewrites only its own bytes, so the
// block is a pure function of the last status of each line and of the system.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

class msg_logic_line_status;
class msg_logic_system_status;

class lamp_block {
public:
    static constexpr int kSize = 26;
    static constexpr int kLines = 12;
    using bytes = std::array<uint8_t, kSize>;

    // Code and value of one line's lamp.
    static std::pair<uint8_t, uint8_t> lamp_of(const msg_logic_line_status& s);

    // Sets the lamp of the line; line numbers outside 0..11 are ignored.
    void set_line(const msg_logic_line_status& s);
    // Sets the auto-attendant and busy-out flags. Lamps are left alone: a line that is
    // not installed says so in its own status.
    void set_system(const msg_logic_system_status& s);
    void set_voice_prompt(bool active);

    const bytes& data() const { return m_bytes; }

private:
    bytes m_bytes{};
};
