// The button table: poll reply codes to control messages.
#include "control/button_table.h"

#include "messaging/logic_messages.h"
#include "messaging/names.h"

namespace {

// Every message built here carries the replying surface's mask and kind, so the caller can publish
// it without filling those in.
template <class M>
std::unique_ptr<M> control_message(int device_id, int device_type) {
    auto m = std::make_unique<M>();
    m->device_id = device_id;
    m->device_type = device_type;
    return m;
}

}  // namespace

button_action button_press(int code, int arg, int device_id, int device_type) {
    button_action action;
    // Each helper appends exactly one message to action, in call order; line_state and line_flag
    // take the line number from arg.
    auto line_state = [&](int command) {
        auto m = control_message<msg_control_change_line_state>(device_id, device_type);
        m->line_id = arg;
        m->command = command;
        action.messages.push_back(std::move(m));
    };
    auto line_flag = [&](int flag, bool state) {
        auto m = control_message<msg_control_change_line_flags>(device_id, device_type);
        m->line_id = arg;
        m->flag = flag;
        m->state = state;
        action.messages.push_back(std::move(m));
    };
    auto global = [&](int state, bool enabled) {
        auto m = control_message<msg_control_change_global_state>(device_id, device_type);
        m->state = state;
        m->enabled = enabled;
        action.messages.push_back(std::move(m));
    };

    switch (code) {
        case 0x10: line_state(COMMAND_DROP); break;
        case 0x11: line_state(COMMAND_BUSY_OUT); break;
        case 0x12: line_state(COMMAND_UNBUSY); break;
        case 0x13: line_state(COMMAND_HOLD); break;
        case 0x14: line_state(COMMAND_ON_AIR); break;
        case 0x17: line_state(COMMAND_HANDSET); break;
        case 0x15: line_flag(FLAG_LOCKED, true); break;
        case 0x16: line_flag(FLAG_LOCKED, false); break;
        case 0x18: line_flag(FLAG_PRIORITY, true); break;
        case 0x19: line_flag(FLAG_PRIORITY, false); break;
        case 0x30: {
            auto m = control_message<msg_control_dial_dtmf>(device_id, device_type);
            m->dtmf_code = arg;
            action.messages.push_back(std::move(m));
            break;
        }
        // Two messages, aux 1 first: arg 3 turns both on, arg 2 gives aux 1 off and aux 2 on, and
        // higher bits of arg are ignored.
        case 0x31:
            global(GLOBAL_AUX_1, (arg & 1) != 0);
            global(GLOBAL_AUX_2, (arg & 2) != 0);
            break;
        case 0x40: global(GLOBAL_AUTO_ATTENDANT, arg != 0); break;
        case 0x50:
            // A zero arg yields an empty action with extra left at none.
            if (arg == 0) break;
            // The handset must hear the prompts: the auto attendant lets go of the audio
            // and the surface's route comes on before the menu speaks.
            global(GLOBAL_AUTO_ATTENDANT, false);
            {
                auto m = control_message<msg_control_audio_route>(device_id, device_type);
                m->enable = true;
                action.messages.push_back(std::move(m));
            }
            // begin_menu is set only after both messages are queued, so the action carries them
            // ahead of the menu step.
            action.extra = button_action::begin_menu;
            break;
        // Identity adds no message; only extra is set, and arg is left for the caller.
        case 0xFF: action.extra = button_action::identity; break;
        // Any unknown code returns an empty action with extra none.
        default: break;
    }
    return action;
}
