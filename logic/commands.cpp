// Line commands, the hybrid choice, the line flags, and the surfaces' statuses that the
// handset rule reads.
#include "logic/line_state.h"
#include "logic/module.h"
#include "messaging/logger.h"
#include "messaging/names.h"

bool module::selector_takes(const line_state& line, int selector) const {
    if (selector == SELECT_UNLOCKED_LINES && line.locked) return false;
    return line.counts_as_installed() && line.line_mode != 3 && !line.is_utility_line();
}

namespace {

// A handset command names one surface's handset by its mask.
bool names_one_handset(int device) { return device == 1 || device == 2 || device == 4 || device == 8; }

}  // namespace

void module::handle(msg_control_change_line_state& m) {
    // Refused before any line keeps it: a line "on handset" that no handset holds would
    // route its caller to hold audio, and no surface could ever command it again.
    if (m.command == COMMAND_HANDSET && !names_one_handset(m.device_id)) {
        g_log << "Refusing a handset command for line " << m.line_id << " from device " << m.device_id
              << ": it names no surface's handset";
        g_log.flush_limited(WARN, "handset command without a handset");
        return;
    }
    if (line_state* single = line_at(m.line_id)) {
        single->change_state(m);
    } else if (m.line_id == SELECT_PRIORITY_LINE) {
        if (!dip_switch(5)) return;
        const int next = select_next_line();
        if (next >= 0) m_lines[next]->change_state(m);
    } else if (m.line_id == SELECT_ALL_LINES || m.line_id == SELECT_UNLOCKED_LINES) {
        // A line still waiting for its first report keeps the command for then.
        for (auto& line : m_lines)
            if (selector_takes(*line, m.line_id)) line->change_state(m);
        if (m.command == COMMAND_BUSY_OUT || m.command == COMMAND_UNBUSY) {
            busied_out = m.command == COMMAND_BUSY_OUT;
            publish_system_status(false);
        }
    }
}

void line_state::change_state(const msg_control_change_line_state& request) {
    // Where the line stands is not known yet: the command runs once it is, so that it
    // acts on the call the hardware holds (the latest command wins).
    if (awaiting_report) {
        defer(request);
        return;
    }
    if (state == STATE_LOOP_THRU) return;
    if (!takes_command_from(request)) return;

    // A shared line needs the peers' lock first. Without a cluster link there are no
    // peers to ask, so the command runs at once like on any other line.
    if (is_shared() && owner->has_cluster_link()) {
        m_pending_state = request;
        switch (m_lock_state) {
            case LOCK_NONE:
                // Progress first: with no peer to ask, the grant arrives inside the request.
                m_lock_state = LOCK_REQUESTED;
                owner->request_lock(line_id, cluster_seam::LOCK_NORMAL);
                return;
            case LOCK_HELD:
                // The drop releases the lock through the state change it makes.
                if (request.command == COMMAND_DROP) m_lock_state = LOCK_NONE;
                break;
            default:
                return;  // still waiting; the latest command is the one that will run
        }
    }
    do_control_state_change(request);
}

bool line_state::takes_command_from(const msg_control_change_line_state& request) const {
    if (state != STATE_HANDSET || request.device_id == location) return true;
    // A call on the handset of a surface that has gone would be out of everyone's reach:
    // a drop or a hold that names its line may then come from anywhere.
    const bool drop_or_hold = request.command == COMMAND_DROP || request.command == COMMAND_HOLD;
    return drop_or_hold && request.line_id == line_id && owner->surface_offline(location);
}

void line_state::do_control_state_change(const msg_control_change_line_state& request) {
    g_log << "line_state::do_control_state_change id=" << line_id << " state=" << request.command;
    g_log.flush(INFO);
    const unsigned changes = m_state_changes;

    switch (request.command) {
        case COMMAND_DROP:
            drop();
            break;
        case COMMAND_BUSY_OUT:
            if (line_mode != 3) set_state(STATE_BUSIED_OUT);
            break;
        case COMMAND_UNBUSY:
            if (line_mode != 3 && state == STATE_BUSIED_OUT) set_state(STATE_IDLE);
            break;
        case COMMAND_HOLD:
            set_state(state == STATE_HOLD || state == STATE_SCREENED_HOLD ? STATE_SCREENED_HOLD : STATE_HOLD);
            break;
        case COMMAND_ON_AIR:
            go_on_air(request.device_id);
            break;
        case COMMAND_HANDSET:
            if (state != STATE_HANDSET) {
                owner->drop_handset_lines(request.device_id);
                move_to(STATE_HANDSET, request.device_id);
            }
            break;
        default:
            break;
    }
    // A call the operator has moved is the operator's, whatever the hardware found.
    if (m_state_changes != changes) found_without_caller = false;
    publish();
}

void line_state::go_on_air(int /*device*/) {
    if (state == STATE_ON_AIR) return;

    int hybrid;
    if (!owner->dip_switch(5)) {
        hybrid = line_id < owner->num_lines / 2 ? 0 : 1;
        owner->drop_air_lines(hybrid);
        if (owner->count_air_lines(hybrid) >= 2) return;  // full of locked calls
    } else {
        owner->drop_air_lines(-1);
        if (owner->count_air_lines(0) == 0)
            hybrid = 0;
        else if (owner->count_air_lines(1) <= 1)
            hybrid = 1;
        else if (owner->count_air_lines(0) <= 1)
            hybrid = 0;
        else
            return;
    }
    move_to(STATE_ON_AIR, hybrid);
}

void module::handle(msg_control_surface_status& m) {
    // Only the four handsets' masks: no line is on any other.
    if (!names_one_handset(m.device_id)) return;
    std::optional<long long>& since = m_offline_since[m.device_id];
    if (m.online)
        since.reset();
    else if (!since)
        since = m_steady_ms();  // a repeated offline status keeps the count running
}

bool module::surface_offline(int mask) const {
    // A control module that starts reports every surface offline before its first poll,
    // so one offline status is no proof that the surface has gone.
    const auto it = m_offline_since.find(mask);
    return it != m_offline_since.end() && it->second && m_steady_ms() - *it->second >= kSurfaceGoneMs;
}

void module::restart_offline_counts() {
    const long long now = m_steady_ms();
    bool restarted = false;
    for (auto& [mask, since] : m_offline_since) {
        if (!since) continue;
        since = now;
        restarted = true;
    }
    if (!restarted) return;
    g_log << "The gateway is back: surfaces offline count as gone only " << kSurfaceGoneMs
          << " ms from now";
    g_log.flush(INFO);
}

void module::drop_handset_lines(int device) {
    for (auto& line : m_lines) {
        if (line->state == STATE_HANDSET && line->location == device) {
            line->drop();
            line->publish();
        }
    }
}

void module::drop_air_lines(int hybrid) {
    for (auto& line : m_lines) {
        if (line->state == STATE_ON_AIR && !line->locked && (hybrid == -1 || line->location == hybrid)) {
            line->drop();
            line->publish();
        }
    }
}

void module::clear_priority_overrides(const line_state& keep) {
    for (auto& other : m_lines) {
        if (other.get() != &keep && other->priority_override) {
            other->priority_override = false;
            other->publish();
        }
    }
}

int module::count_air_lines(int hybrid) const {
    int count = 0;
    for (const auto& line : m_lines)
        if (line->state == STATE_ON_AIR && (hybrid == -1 || line->location == hybrid)) ++count;
    return count;
}

void module::handle(msg_control_change_line_flags& m) {
    line_state* line = line_at(m.line_id);
    if (!line) return;
    // A priority request, set or cleared, clears every other line's: one still kept by a
    // waiting line would otherwise undo this one when that line is placed.
    if (m.flag == FLAG_PRIORITY)
        for (auto& other : m_lines)
            if (other.get() != line) other->forget_kept_priority();
    line->change_flags(m);
}

void line_state::change_flags(const msg_control_change_line_flags& request) {
    // Placing the line sets its flags afresh, so the change is made after that, in its
    // place among the line's other requests.
    if (awaiting_report) {
        defer(request);
        return;
    }
    switch (request.flag) {
        case FLAG_PRIORITY:
            owner->clear_priority_overrides(*this);
            priority_override = request.state;
            owner->mark_next_line();
            break;
        case FLAG_LOCKED:
            locked = request.state;
            publish();
            break;
        default:
            break;
    }
}
