// One telephone line of the line logic.
//
// A line_state is both the line's published status (it derives from
// msg_logic_line_status, whose members it keeps up to date) and the record of what the
// module needs to drive it: its mode, a command waiting for the shared-line lock, an
// auto-attendant answer waiting for loop current and the last hardware report applied.
// Every change of state goes through set_state(), which carries all the side effects;
// set_state() never publishes, so whoever changes a line publishes it afterwards.
//
// Until its first hardware report a line started without clustering waits: it stands in
// "not installed" but counts as installed, is never published, and keeps its requests
// (the latest command and the latest change of each flag, in the order they came) for
// when its state is known; the report (or the end of the wait) places it. A line that the
// end of the wait started idle is still placed by its first report, if that finds a call
// off hook and nothing has moved the line meanwhile: the gateway may simply come late.
//
// The module creates its 12 lines at start-up, owns them and deletes them with itself.
// A line holds a plain pointer back to its module.
#pragma once

#include "messaging/catalogue.h"
#include "messaging/names.h"

#include <optional>
#include <variant>
#include <vector>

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
    // Installed, or still waiting for its first report (which may install it).
    bool counts_as_installed() const { return state != STATE_NOT_INSTALLED || awaiting_report; }
    // States in which the unit holds the line off hook.
    static bool is_seized(int state);

    // Commands (commands.cpp).
    void change_state(const msg_control_change_line_state& request);
    // Whether the request's device may command the line: any device, except on a handset
    // line, which its holder commands.
    bool takes_command_from(const msg_control_change_line_state& request) const;
    void do_control_state_change(const msg_control_change_line_state& request);
    void go_on_air(int device);
    void change_flags(const msg_control_change_line_flags& request);

    // Hardware report rules (hardware_rules.cpp).
    void update_from_hardware(const msg_usb_line_status& report);
    // Places the call that a report finds off hook on an unseized line, by its audio route.
    void place_found_call(const msg_usb_line_status& report);
    // No first report came in time: the line starts idle and is published.
    void start_unreported();
    // Forgets a kept priority change: a later one came for another line.
    void forget_kept_priority();
    // The far-end rule for a call found off hook without loop current before its DIP
    // switch was known: drops it now, if the switch is on and no command has moved it.
    void settle_found_call();

    // Auto attendant (aa_channels.cpp).
    void aa_answer(const msg_usb_line_status& report);
    void aa_retry(const msg_usb_line_status& report);
    void aa_to_hold();

    // Puts the line in a new place (hybrid, device mask, playback channel, -1 for none)
    // and then changes its state. The place comes first because the next-line marking
    // inside set_state may publish the line, which must never go out in a stale place.
    void move_to(int new_state, int new_location);

    // A lock event from the cluster link for this (shared) line.
    void notify_shared_line(int event, int peer_state);

    // How far this line has got with the shared-line lock.
    enum lock_state {
        LOCK_NONE = 0,        // not asked for
        LOCK_REQUESTED = 1,   // asked for, to carry out m_pending_state
        LOCK_PEER_HOLD = 2,   // a command ran here on a call that a peer holds on hold
        LOCK_TRANSFER = 3,    // a hold transfer is asked for
        LOCK_HELD = 4,        // this unit holds the line
    };

    int line_mode = 0;
    msg_control_change_line_state m_pending_state;
    lock_state m_lock_state = LOCK_NONE;
    module* owner;
    bool aa_pending = false;
    msg_usb_line_status last_hw_status;
    bool has_hw_status = false;  // the first report is always applied
    bool awaiting_report = false;  // waits for its first report (see above)
    bool started_unreported = false;  // the wait ended before its first report came
    bool found_without_caller = false;  // placed off hook without loop current (see settle_found_call)

private:
    // What a waiting line keeps: a command or a flag change.
    using deferred_request = std::variant<msg_control_change_line_state, msg_control_change_line_flags>;
    // Two requests of one kind: commands, or changes of the same flag.
    static bool same_kind(const deferred_request& a, const deferred_request& b);
    // Keeps a request for when the line is placed, in place of an earlier one of its kind,
    // and says so in the log.
    void defer(const deferred_request& request);
    enum class deferred_part { through_last_command, rest };
    // Carries out requests kept while the line waited, in the order they came: those up to
    // and including the last command, or all that are left.
    void run_deferred_requests(deferred_part part);
    std::vector<deferred_request> m_deferred;

    void lock_granted();
    // The lock came because the peer the command waited for was dropped, seconds later
    // perhaps: the command runs only on the line as it was when the lock was asked for.
    void lock_granted_by_drop();
    void held_by_peer(int peer_state);
    // Whether a peer's claim with that state goes through now: one that leaves the line
    // as it shows goes through at most once a second (anyone can send claims at will; a
    // peer's full state comes once a second).
    bool takes_claim(int peer_state);
    // Leaves what a peer made of the line for what its own interface last reported:
    // ringing, or idle. Publishes the line.
    void show_interface_state();

    // Counts set_state calls, so that a granted command can tell whether it changed the line.
    unsigned m_state_changes = 0;
    // The line's state when it last asked the peers for the lock.
    int m_state_when_asked = STATE_IDLE;
    // Whether that request was for m_pending_state (not a hold transfer or a hold drop).
    bool m_asked_for_command = false;
    // When a peer's claim last went through (the module's steady clock); none yet: unset.
    std::optional<long long> m_last_claim;
};
