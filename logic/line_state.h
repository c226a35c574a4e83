// One telephone line of the line logic.
//
// A line_state is both the line's published status (it derives from
// msg_logic_line_status, whose members it keeps up to date) and the record of what the
// module needs to drive it: its mode, a command waiting for the shared-line lock, an
// auto-attendant answer waiting for loop current and the last hardware report applied.
// Every change of state goes through set_state(), which carries all the side effects;
// set_state() never publishes, so whoever changes a line publishes it afterwards.
//
// The module creates its 12 lines at start-up, owns them and deletes them with itself.
// A line holds a plain pointer back to its module.
#pragma once

#include "messaging/catalogue.h"

class module;

class line_state : public msg_logic_line_status {
public:
    line_state(module& owner, int line_id);
    line_state(const line_state&) = delete;
    line_state& operator=(const line_state&) = delete;

    // The only way a line's state changes: clears the flags, marks hook transitions,
    // releases the line's auto-attendant channel, renews the transition time, re-marks
    // the next line and reports a shared line to the cluster link.
    void set_state(int new_state) override;
    // While set, loop current is not taken into account (a hook transition is under way).
    virtual void set_hook_transition(bool on) { ignore_loop_current = on; }

    // Sends a copy of the status, with `utility` worked out afresh.
    void publish();
    // Idle, or busied out again while the system is busied out (modes 0, 1 and 4).
    void drop();

    void set_mode(int mode) { line_mode = mode; }
    bool is_shared() const { return line_mode == 3 || line_mode == 4; }
    bool is_utility_mode() const { return line_mode == 2; }
    // Mode 2 counts as a utility line only while DIP switch 0 is off.
    bool is_utility_line() const;
    // States in which the unit holds the line off hook.
    static bool is_seized(int state);

    // Commands (commands.cpp).
    void change_state(const msg_control_change_line_state& request);
    void do_control_state_change(const msg_control_change_line_state& request);
    void go_on_air(int device);
    void change_flags(const msg_control_change_line_flags& request);

    // Hardware report rules (hardware_rules.cpp).
    void update_from_hardware(const msg_usb_line_status& report);

    // Auto attendant (aa_channels.cpp).
    void aa_answer(const msg_usb_line_status& report);
    void aa_retry(const msg_usb_line_status& report);
    void aa_to_hold();

    // A lock event from the cluster link for this (shared) line.
    void notify_shared_line(int event, int peer_state);

    int line_mode = 0;
    msg_control_change_line_state m_pending_state;
    // 0 none, 1 lock requested for m_pending_state, 2 carried out on a call a peer holds,
    // 3 hold transfer requested, 4 held here.
    int m_lock_state = 0;
    module* owner;
    bool aa_pending = false;
    msg_usb_line_status last_hw_status;
    bool has_hw_status = false;  // the first report is always applied
};
