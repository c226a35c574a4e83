// The lamp block: lamp codes of the line states and the flag byte.
#include "control/lamp_block.h"

#include "messaging/logic_messages.h"
#include "messaging/names.h"

namespace {

// Flag bits of byte 1; no other bit of that byte is ever set here, so bits 3 to 7 stay 0.
constexpr uint8_t kAaEnabled = 1 << 0;
constexpr uint8_t kBusiedOut = 1 << 1;
constexpr uint8_t kVoicePrompt = 1 << 2;

void set_bit(uint8_t& byte, uint8_t bit, bool on) {
    // The cast is needed because ~bit is a negative int; the other bits of the byte are left as
    // they were.
    byte = static_cast<uint8_t>(on ? byte | bit : byte & ~bit);
}

}  // namespace

std::pair<uint8_t, uint8_t> lamp_block::lamp_of(const msg_logic_line_status& s) {
    // Any nonzero priority reads as 1; only the hold and screened-hold states carry it.
    const uint8_t priority = s.priority ? 1 : 0;
    switch (s.state) {
        case STATE_IDLE: return {3, 0};
        case STATE_LOOP_THRU: return {1, 0};
        case STATE_BUSIED_OUT:
        case STATE_REMOTE_BUSIED_OUT: return {2, 0};
        case STATE_RINGING: return {4, 0};
        case STATE_HOLD:
        case STATE_REMOTE_HOLD: return {5, priority};
        case STATE_SCREENED_HOLD:
        case STATE_REMOTE_SCREENED_HOLD: return {6, priority};
        case STATE_AUTO_ATTENDANT:
        case STATE_REMOTE_AUTO_ATTENDANT: return {7, 0};
        case STATE_HANDSET: return {8, static_cast<uint8_t>(s.location)};
        case STATE_ON_AIR: {
            // Unsigned: the hybrid comes from the wire unchecked, and only the low 8 bits show.
            const unsigned value = 2u * static_cast<unsigned>(s.location) + 1u + (s.locked ? 1u : 0u);
            // Example: hybrid 1 locked gives 2 + 1 + 1 = 4, so 9/4; hybrid 200 unlocked gives 401,
            // sent as 145.
            return {9, static_cast<uint8_t>(value)};
        }
        case STATE_REMOTE_HANDSET:
        case STATE_REMOTE_ON_AIR: return {8, 255};
        default: return {0, 0};
    }
}

void lamp_block::set_line(const msg_logic_line_status& s) {
    // Negative numbers would land before the block.
    if (s.line_id < 0 || s.line_id >= kLines) return;
    const auto [code, value] = lamp_of(s);
    m_bytes[2 + 2 * s.line_id] = code;
    m_bytes[3 + 2 * s.line_id] = value;
}

void lamp_block::set_system(const msg_logic_system_status& s) {
    set_bit(m_bytes[1], kAaEnabled, s.aa_enabled);
    set_bit(m_bytes[1], kBusiedOut, s.busied_out);
}

void lamp_block::set_voice_prompt(bool active) { set_bit(m_bytes[1], kVoicePrompt, active); }
