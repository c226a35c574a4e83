// The button table: what a surface's two-byte poll reply [code, arg] asks for, outside
// voice-prompt mode.
//
//   code  effect (line number = arg)
//   10    change_line_state, command 0 (dropped)
//   11    change_line_state, command 1 (busy-out)
//   12    change_line_state, command 2 (unbusy)
//   13    change_line_state, command 3 (hold)
//   14    change_line_state, command 4 (on-air)
//   17    change_line_state, command 5 (handset)
//   15/16 change_line_flags, flag 1 (locked), state true/false
//   18/19 change_line_flags, flag 0 (priority), state true/false
//   30    dial_dtmf, dtmf_code arg
//   31    change_global_state aux 1 = arg bit 0, then aux 2 = arg bit 1
//   40    change_global_state auto attendant = arg != 0
//   50    arg != 0: auto attendant off, audio route on, then the voice-prompt menu begins
//   FF    identity: the surface's kind is arg
//   any other code: nothing
//
// Example: the reply 14 03 from the surface with mask 2 and kind 1 is one
// change_line_state for line 3, command 4, device_id 2, device_type 1.
//
// Pure: button_action owns the messages it returns until the caller publishes them.
#pragma once

#include "messaging/message.h"

#include <memory>
#include <vector>

struct button_action {
    enum extra_step { none, begin_menu, identity };
    // To publish, in order; each carries the surface's mask and kind.
    std::vector<std::unique_ptr<msg_info>> messages;
    extra_step extra = none;
};

// device_id: the replying surface's mask; device_type: its kind, -1 when unregistered.
button_action button_press(int code, int arg, int device_id, int device_type);
