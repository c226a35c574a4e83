#include "logic/line_state.h"

#include "logic/module.h"
#include "messaging/logger.h"
#include "messaging/names.h"

#include <algorithm>

line_state::line_state(module& owner_module, int id) : owner(&owner_module) {
    utility = false;
    state = STATE_NOT_INSTALLED;
    location = -1;
    priority = false;
    locked = false;
    ignore_loop_current = false;
    priority_override = false;
    ring_num = 0;
    m_pending_state.device_id = -1;
    m_pending_state.device_type = 0;
    m_pending_state.line_id = 0;
    m_pending_state.command = COMMAND_DROP;
    line_id = id;
    source = owner->own_address();
    // The module appends this line only after construction, so the marking sees the
    // lines made before it and never reaches past them.
    owner->mark_next_line();
    time = static_cast<int>(owner->now());
}

bool line_state::is_seized(int s) {
    switch (s) {
        case STATE_BUSIED_OUT:
        case STATE_HOLD:
        case STATE_SCREENED_HOLD:
        case STATE_AUTO_ATTENDANT:
        case STATE_HANDSET:
        case STATE_ON_AIR:
            return true;
        default:
            return false;
    }
}

bool line_state::is_utility_line() const { return is_utility_mode() && !owner->dip_switch(0); }

void line_state::move_to(int new_state, int new_location) {
    location = new_location;
    set_state(new_state);
}

void line_state::set_state(int new_state) {
    ++m_state_changes;
    const bool answer_waited = aa_pending;
    aa_pending = false;

    if (new_state == STATE_IDLE) {
        m_lock_state = LOCK_NONE;
        locked = false;
    } else if (new_state != STATE_ON_AIR) {
        locked = false;
    }
    priority_override = false;

    const int old_state = state;
    if (is_seized(old_state) != is_seized(new_state)) set_hook_transition(true);

    // Only the line's own entry goes: another line may have been given the channel since.
    // The entry, not `location`, says which channel that is, so callers may set the new
    // location first and the line is never published in a stale place.
    bool found_call_left = false;
    if (old_state == STATE_AUTO_ATTENDANT && new_state != STATE_AUTO_ATTENDANT) {
        const int channel = owner->release_aa_channel(*this);
        if (channel != -1) owner->send_audio_control(channel, false);
        found_call_left = channel == -1;
    }
    // An answer that waited for loop current and ends without playing (the line is
    // dropped, put on air, on a handset, ...) gives its channel back at once, with no stop
    // request as nothing plays there: the audio module reports only changes, so the entry
    // would otherwise keep the auto attendant from answering on that channel for as long
    // as nothing else plays. Hold (the answer tried again) and the auto attendant keep it.
    if (answer_waited && new_state != STATE_HOLD && new_state != STATE_AUTO_ATTENDANT) owner->release_aa_channel(*this);

    const int old_class = state_class();
    state = new_state;
    if (state_class() != old_class) time = static_cast<int>(owner->now());
    if (found_call_left) owner->stop_unowned_messages();

    owner->mark_next_line();

    if (is_shared()) owner->report_shared_line(line_id, m_lock_state != LOCK_NONE, state);
}

void line_state::publish() {
    // Not before the line is placed: the gateway would turn a guess into a hook command.
    if (awaiting_report) return;
    utility = is_utility_line();
    msg_logic_line_status copy(*this);
    copy.source = owner->own_address();
    owner->send(&copy);
}

void line_state::start_unreported() {
    awaiting_report = false;
    started_unreported = true;
    notify_shared_line(SHARED_FREED, STATE_IDLE);
    run_deferred_requests(deferred_part::rest);
}

bool line_state::same_kind(const deferred_request& a, const deferred_request& b) {
    if (a.index() != b.index()) return false;
    const auto* fa = std::get_if<msg_control_change_line_flags>(&a);
    const auto* fb = std::get_if<msg_control_change_line_flags>(&b);
    return !fa || fa->flag == fb->flag;
}

void line_state::defer(const deferred_request& request) {
    if (const auto* flags = std::get_if<msg_control_change_line_flags>(&request))
        g_log << "Line " << line_id << " waits for its first hardware report; the " << line_flag_name(flags->flag)
              << " flag is changed then";
    else
        g_log << "Line " << line_id << " waits for its first hardware report; the "
              << line_command_name(std::get<msg_control_change_line_state>(request).command) << " command runs then";
    g_log.flush(INFO);
    // The latest of each kind wins and takes its place in the order of arrival, so that a
    // flag set before the command is cleared by it and one set after it stays.
    for (auto it = m_deferred.begin(); it != m_deferred.end();)
        it = same_kind(*it, request) ? m_deferred.erase(it) : std::next(it);
    m_deferred.push_back(request);
}

void line_state::forget_kept_priority() {
    const auto before = m_deferred.size();
    m_deferred.erase(std::remove_if(m_deferred.begin(), m_deferred.end(),
                                    [](const deferred_request& r) {
                                        const auto* f = std::get_if<msg_control_change_line_flags>(&r);
                                        return f && f->flag == FLAG_PRIORITY;
                                    }),
                     m_deferred.end());
    if (m_deferred.size() == before) return;
    g_log << "Line " << line_id << " forgets the priority change it kept: a later one came for another line";
    g_log.flush(INFO);
}

void line_state::run_deferred_requests(deferred_part part) {
    auto end = m_deferred.end();
    if (part == deferred_part::through_last_command) {
        const auto is_command = [](const deferred_request& r) {
            return std::holds_alternative<msg_control_change_line_state>(r);
        };
        const auto last = std::find_if(m_deferred.rbegin(), m_deferred.rend(), is_command);
        end = last.base();  // just past the last command; the beginning when there is none
    }
    std::vector<deferred_request> requests(m_deferred.begin(), end);
    m_deferred.erase(m_deferred.begin(), end);
    for (const auto& request : requests) {
        if (const auto* flags = std::get_if<msg_control_change_line_flags>(&request)) {
            change_flags(*flags);
            continue;
        }
        const auto& command = std::get<msg_control_change_line_state>(request);
        // A command for every line reaches this one only if it would have been taken
        // here, now that the line is known (installed, not locked for "unlocked lines").
        const bool selector = command.line_id == SELECT_ALL_LINES || command.line_id == SELECT_UNLOCKED_LINES;
        if (selector && !owner->selector_takes(*this, command.line_id)) {
            g_log << "Line " << line_id << " is not one of the lines that the " << line_command_name(command.command)
                  << " command for selector " << command.line_id << " takes; it is skipped";
            g_log.flush(INFO);
            continue;
        }
        change_state(command);
    }
}

void line_state::drop() {
    if (owner->busied_out && (line_mode == 0 || line_mode == 1 || line_mode == 4))
        set_state(STATE_BUSIED_OUT);
    else
        set_state(STATE_IDLE);
}

namespace {

// How a line held by a peer shows here, by the holder's state.
int remote_state(int peer_state) {
    switch (peer_state) {
        case STATE_BUSIED_OUT: return STATE_REMOTE_BUSIED_OUT;
        case STATE_HOLD: return STATE_REMOTE_HOLD;
        case STATE_SCREENED_HOLD: return STATE_REMOTE_SCREENED_HOLD;
        case STATE_AUTO_ATTENDANT: return STATE_REMOTE_AUTO_ATTENDANT;
        case STATE_ON_AIR: return STATE_REMOTE_ON_AIR;
        default: return STATE_REMOTE_HANDSET;
    }
}

bool is_remote(int state) { return state >= STATE_REMOTE_HOLD && state <= STATE_REMOTE_BUSIED_OUT; }

// A peer's full state comes once a second: a claim repeated sooner changes nothing.
constexpr long long kRepeatedClaimMs = 1000;

}  // namespace

void line_state::notify_shared_line(int event, int peer_state) {
    if (event == SHARED_HELD_BY_PEER && !takes_claim(peer_state)) return;
    g_log << "notify_shared_line with m_lock_state = " << static_cast<int>(m_lock_state)
          << ", m_pending_state = " << m_pending_state.command << ", get_status() = " << state;
    g_log.flush(INFO);

    switch (event) {
        case SHARED_FREED:
            // A peer gave the line back (the record is free, so nothing is reported): a
            // call that rings here meanwhile shows at once, not only at its next ring.
            m_lock_state = LOCK_NONE;
            show_interface_state();
            break;
        case SHARED_REQUESTING:
            m_state_when_asked = state;
            m_asked_for_command = m_lock_state == LOCK_REQUESTED;
            break;
        case SHARED_GRANTED:
            lock_granted();
            break;
        case SHARED_GRANTED_BY_DROP:
            lock_granted_by_drop();
            break;
        case SHARED_HELD_BY_PEER:
            held_by_peer(peer_state);
            break;
        case SHARED_HOLDER_GONE:
            // A held call this unit has already taken stays here; only the lock went.
            if (m_lock_state == LOCK_PEER_HOLD || m_lock_state == LOCK_TRANSFER) break;
            m_lock_state = LOCK_NONE;
            show_interface_state();
            break;
        default:
            break;
    }
}

void line_state::lock_granted() {
    switch (m_lock_state) {
        case LOCK_REQUESTED: {
            const unsigned changes = m_state_changes;
            do_control_state_change(m_pending_state);
            if (state == STATE_IDLE) {
                // An idle line holds no lock. A drop has released it through its state
                // change; a command that changed nothing gives it back here.
                m_lock_state = LOCK_NONE;
                if (changes == m_state_changes) owner->report_shared_line(line_id, false, state);
            } else {
                m_lock_state = LOCK_HELD;
                // A command that changed nothing still tells the peers who holds the line.
                if (changes == m_state_changes) owner->report_shared_line(line_id, true, state);
            }
            break;
        }
        case LOCK_TRANSFER:
            owner->report_shared_line(line_id, true, state);
            m_lock_state = LOCK_HELD;
            break;
        case LOCK_NONE:
            // The line went idle while it waited (the ringing stopped): nothing wants the
            // lock any more, so it goes back at once instead of blocking the peers.
            owner->report_shared_line(line_id, false, state);
            break;
        default:
            break;
    }
}

namespace {

void log_not_carried_out(int line_id, int command, const char* why) {
    g_log << "Line " << line_id << ": the " << line_command_name(command) << " command is not carried out: " << why;
    g_log.flush(INFO);
}

const char* const kChangedMeanwhile = "the line changed while it waited for a peer that is gone";

}  // namespace

void line_state::lock_granted_by_drop() {
    // The line went idle while a command waited (the ringing stopped), which ended the
    // wait: the lock only goes back, but the command is not carried out and that is said.
    // A hold drop or a hold transfer has nothing left to carry out, nor has a drop.
    if (m_lock_state == LOCK_NONE && m_asked_for_command && m_pending_state.command != COMMAND_DROP)
        log_not_carried_out(line_id, m_pending_state.command, kChangedMeanwhile);
    // A drop runs whatever the line shows; any other command only on the call it was
    // given for. A line that a peer held then had that peer's call, which is not here.
    const bool peer_held = is_remote(m_state_when_asked);
    if (m_lock_state != LOCK_REQUESTED || m_pending_state.command == COMMAND_DROP ||
        (state == m_state_when_asked && !peer_held)) {
        lock_granted();
        return;
    }
    log_not_carried_out(line_id, m_pending_state.command,
                        peer_held ? "the peer that held the line is gone" : kChangedMeanwhile);
    const unsigned changes = m_state_changes;
    m_lock_state = LOCK_NONE;
    show_interface_state();
    // The lock goes back to the peers even when the line showed this already.
    if (changes == m_state_changes) owner->report_shared_line(line_id, false, state);
}

void line_state::show_interface_state() {
    if (!(has_hw_status && last_hw_status.ringing))
        set_state(STATE_IDLE);
    else if (state != STATE_RINGING)
        move_to(STATE_RINGING, -1);
    publish();
}

bool line_state::takes_claim(int peer_state) {
    // Neither the line nor its progress would change: see held_by_peer.
    const bool changes_nothing =
        m_lock_state == LOCK_PEER_HOLD || (m_lock_state == LOCK_NONE && state == remote_state(peer_state));
    const long long now = owner->steady_ms();
    if (changes_nothing && m_last_claim && now - *m_last_claim < kRepeatedClaimMs) return false;
    m_last_claim = now;
    return true;
}

void line_state::held_by_peer(int peer_state) {
    const int remote = remote_state(peer_state);
    g_log << "translate_remote_states: input=" << peer_state << " output=" << remote;
    g_log.flush(INFO);
    if ((peer_state == STATE_HOLD || peer_state == STATE_SCREENED_HOLD) && m_lock_state == LOCK_REQUESTED) {
        // The peer's call is on hold, so the command may take it here.
        do_control_state_change(m_pending_state);
        if (state != STATE_IDLE) {
            m_lock_state = LOCK_PEER_HOLD;
        } else {
            m_lock_state = LOCK_NONE;
            owner->request_lock(line_id, cluster_seam::LOCK_HOLD_DROP);
        }
    } else if (m_lock_state != LOCK_PEER_HOLD) {
        set_state(remote);
        publish();
        m_lock_state = LOCK_NONE;
    }
}
