// The rules that turn a hardware report into the line's state, in the order they apply.
#include "logic/line_state.h"
#include "logic/module.h"
#include "messaging/logger.h"
#include "messaging/names.h"

void module::handle(msg_usb_line_status& m) {
    if (line_state* line = line_at(m.line_id)) line->update_from_hardware(m);
}

void module::recount_lines() {
    int installed = 0;
    for (const auto& line : m_lines)
        if (line->counts_as_installed()) ++installed;
    if (installed != num_lines) {
        num_lines = installed;
        publish_system_status(false);
    }
}

namespace {

// What a line found installed and off hook carries, by its audio route.
void take_over_seized_line(line_state& line, int route) {
    if (route == 0) {
        line.set_state(STATE_HOLD);
    } else if (route >= 1 && route <= 4) {
        line.move_to(STATE_HANDSET, 1 << (route - 1));
    } else if (route == 5) {
        // No channel was handed out for it: location names none, and an entry the line
        // kept from an answer that never played is no longer its own.
        line.owner->release_aa_channel(line);
        line.move_to(STATE_AUTO_ATTENDANT, -1);
    } else if (route == 6 || route == 7) {
        line.move_to(STATE_ON_AIR, route - 6);
    }
    // route 8 (unknown): the line stays not installed
}

}  // namespace

void line_state::place_found_call(const msg_usb_line_status& report) {
    take_over_seized_line(*this, report.route);
    if (!is_seized(state)) return;
    // The hardware was off hook already: nothing is in transition, so the loop-current
    // rules judge this very report. A caller gone meanwhile shows no loop current, and
    // on hold nothing else will ever report the line again.
    set_hook_transition(false);
    found_without_caller = !report.loop_current && !owner->dip_switch_known(module::kFarEndDisconnectSwitch);
}

void line_state::settle_found_call() {
    if (!found_without_caller) return;
    found_without_caller = false;
    if (!owner->dip_switch(module::kFarEndDisconnectSwitch) || !is_seized(state) || !last_hw_status.off_hook ||
        last_hw_status.loop_current)
        return;
    g_log << "Line " << line_id << " was found off hook with nobody on the far end; it is dropped";
    g_log.flush(INFO);
    drop();
    publish();
}

void line_state::update_from_hardware(const msg_usb_line_status& report) {
    // 1. A report that changes nothing is ignored entirely.
    if (has_hw_status && !report.changed(last_hw_status)) return;

    // A line waiting for its first report stands in "not installed", so this report
    // places it as it would install it; one reported not installed leaves the count.
    const bool first = awaiting_report;
    awaiting_report = false;
    // A line that the wait started idle meets its first report only now (a gateway that
    // came late): a call the hardware holds there is placed as the wait would have placed
    // it, unless a command has moved the line meanwhile.
    const bool found_late = started_unreported && state == STATE_IDLE && !is_shared() && report.installed &&
                            report.off_hook;
    started_unreported = false;

    // 2. Installed or not.
    const bool placed = (state == STATE_NOT_INSTALLED) == report.installed || first || found_late;
    if (placed) {
        if (!report.installed)
            set_state(STATE_NOT_INSTALLED);
        else if (is_shared() || !report.off_hook)
            set_state(STATE_IDLE);
        else
            place_found_call(report);
        owner->recount_lines();
    }

    // 3. The ring count is the hardware's.
    ring_num = report.ring_num;

    // 4. Ringing starts and stops.
    if (report.ringing && state == STATE_IDLE) {
        move_to(STATE_RINGING, -1);
    } else if (!report.ringing && state == STATE_RINGING) {
        set_state(STATE_IDLE);
    }

    // 5. A line seized by the auto attendant plays once this report brings loop current.
    if (aa_pending) aa_retry(report);

    // 6. Automatic answer.
    if (report.ringing && state == STATE_RINGING && !is_utility_line() &&
        (line_mode == 0 || (line_mode == 2 && owner->dip_switch(0))) &&
        ring_num >= (owner->dip_switch(1) ? 2 : 6) && owner->aa_enabled) {
        if (owner->last_audio_status().has_ogm)
            aa_answer(report);
        else
            set_state(STATE_HOLD);
    }

    // 7. Loop current agrees with the line's state again: the hook transition is over.
    if (ignore_loop_current && report.loop_current == is_seized(state)) set_hook_transition(false);

    // 8. This unit picked up a call that a peer holds on hold: ask to take it over. The
    // progress is set first: with no peer to ask, the grant arrives inside the request.
    if (m_lock_state == LOCK_PEER_HOLD && report.loop_current) {
        m_lock_state = LOCK_TRANSFER;
        owner->request_lock(line_id, cluster_seam::LOCK_HOLD_TRANSFER);
    }

    // 9. Loop-through and far-end disconnect.
    bool check_disconnect = true;
    if (state == STATE_LOOP_THRU) {
        if (!(owner->dip_switch(2) && report.loop_current)) drop();
        check_disconnect = !ignore_loop_current;
    } else if (is_shared()) {
        check_disconnect = !ignore_loop_current;
    } else if (ignore_loop_current) {
        check_disconnect = false;
    } else if (report.loop_current) {
        if (report.off_hook || report.ringing || !owner->dip_switch(2)) {
            check_disconnect = false;
        } else {
            set_state(STATE_LOOP_THRU);
            check_disconnect = !ignore_loop_current;
        }
    }
    if (check_disconnect && report.off_hook && !report.loop_current && owner->dip_switch(module::kFarEndDisconnectSwitch))
        drop();

    // 10. Publish the line, changed or not, and remember the report.
    publish();
    last_hw_status = report;
    has_hw_status = true;

    // The requests kept while the line waited act on the call found: the commands (and
    // the flag changes before the last of them) first, so that a hold asked for meanwhile
    // holds a call found on the auto attendant rather than screening it.
    if (first) run_deferred_requests(deferred_part::through_last_command);

    // A call found on the auto attendant goes to hold once nothing plays to it.
    if (placed && state == STATE_AUTO_ATTENDANT && !owner->may_play_unowned_message())
        owner->end_unowned_attendant_calls();

    // Flag changes that came after the last command outlast that return to hold.
    if (first) run_deferred_requests(deferred_part::rest);
}
