/*
 * Writes, reads and prints the line-logic and control messages. Each store() writes its fields to
 * the archive in a fixed order, and the matching load() reads them back in that same order, so the
 * two always change together. A control message first writes msg_info, then its mixin's device
 * fields (plus line_id for line messages), then its own fields. print() writes readable text,
 * using the name helpers for numeric codes. The line status also defines an ordering that picks
 * the next line, and a coarse state class.
 */
#include "messaging/logic_messages.h"

#include "messaging/names.h"
#include "messaging/serial.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <ctime>

// The order of the fields here is the wire format: load() below must read the same types at the
// same positions, or every later field is misread.
void msg_logic_line_status::store(base::oarchive& ar) const {
    msg_info::store(ar);
    put_int(ar, line_id);
    put_int(ar, location);
    ar.put_bool(priority);
    ar.put_bool(locked);
    put_int(ar, time);
    put_int(ar, ring_num);
    ar.put_bool(ignore_loop_current);
    ar.put_bool(priority_override);
    put_int(ar, state);
    ar.put_bool(utility);
}

void msg_logic_line_status::load(base::iarchive& ar) {
    msg_info::load(ar);
    line_id = get_int(ar);
    location = get_int(ar);
    priority = ar.get_bool();
    locked = ar.get_bool();
    time = get_int(ar);
    ring_num = get_int(ar);
    ignore_loop_current = ar.get_bool();
    priority_override = ar.get_bool();
    state = get_int(ar);
    utility = ar.get_bool();
}

void msg_logic_line_status::print(std::ostream& os) const {
    msg_info::print(os);
    os << "line #" << line_id << " is " << line_state_name(state);
    // location and ring_num only mean something in these states, so the other states print
    // neither.
    switch (state) {
        case STATE_ON_AIR: os << " on hybrid #" << location; break;
        case STATE_HANDSET: os << " on handset #" << location; break;
        case STATE_RINGING: os << " ring #" << ring_num; break;
        default: break;
    }
    if (locked) os << " (locked)";
    if (priority) os << " (priority)";
    if (priority_override) os << " (priority override)";
    os << std::endl;
    // Only states that wait on a caller show when they last changed class.
    if (state == STATE_RINGING || state == STATE_HOLD || state == STATE_SCREENED_HOLD) {
        // ctime's text ends in its own newline, so an empty line follows.
        const std::time_t t = time;
        const char* text = std::ctime(&t);
        // If ctime returns null (time out of range), a bare newline takes its place, so the output
        // keeps its empty line.
        os << "last transition time: " << (text ? text : "\n") << std::endl;
    }
    if (ignore_loop_current) os << "hook transition, ignoring loop current" << std::endl;
}

// The overriding line is greater, then the higher state, then the smaller time. For two ringing
// lines with times 100 and 200, this returns true for the 200 line against the 100 line, so the
// older call at 100 is the greatest and comes next.
bool msg_logic_line_status::operator<(const msg_logic_line_status& o) const {
    if (priority_override != o.priority_override) return o.priority_override;
    if (state != o.state) return state < o.state;
    return time > o.time;
}

// Hold, screened hold, auto attendant and handset fall into one class. Moving between them does
// not count as a class change.
int msg_logic_line_status::state_class() const {
    switch (state) {
        case STATE_RINGING: return 1;
        case STATE_HOLD:
        case STATE_SCREENED_HOLD:
        case STATE_AUTO_ATTENDANT:
        case STATE_HANDSET: return 2;
        case STATE_ON_AIR: return 3;
        default: return 0;
    }
}

void msg_logic_system_status::store(base::oarchive& ar) const {
    msg_info::store(ar);
    put_int(ar, num_lines);
    ar.put_bool(aa_enabled);
    ar.put_bool(aux_0);
    ar.put_bool(aux_1);
    ar.put_bool(busied_out);
}

void msg_logic_system_status::load(base::iarchive& ar) {
    msg_info::load(ar);
    num_lines = get_int(ar);
    aa_enabled = ar.get_bool();
    aux_0 = ar.get_bool();
    aux_1 = ar.get_bool();
    busied_out = ar.get_bool();
}

void msg_logic_system_status::print(std::ostream& os) const {
    msg_info::print(os);
    os << "System has " << num_lines << " lines, auto attendant is " << (aa_enabled ? "enabled" : "disabled")
       << std::endl;
    if (aux_0) os << "Auxiliary #1 enabled" << std::endl;
    if (aux_1) os << "Auxiliary #2 enabled" << std::endl;
}

// The count goes out unsigned and comes back signed: the archive encodes both as the same
// eight bytes, and the signed range test then bounds it to what an int holds.
void msg_logic_peer_list::store(base::oarchive& ar) const {
    msg_info::store(ar);
    ar.put_u64(peers.size());
    for (const int peer : peers) put_int(ar, peer);
}

// Clearing first means a reused object never keeps peers from an earlier load.
void msg_logic_peer_list::load(base::iarchive& ar) {
    msg_info::load(ar);
    peers.clear();
    const int count = get_int(ar);
    // A zero or negative count leaves the list empty, because the loop never runs.
    for (int i = 0; i < count; ++i) peers.push_back(get_int(ar));
}

void msg_logic_peer_list::print(std::ostream& os) const {
    msg_info::print(os);
    os << "Peer List: " << std::endl;
    for (const int peer : peers) {
        in_addr a;
        // The int is reinterpreted bit for bit as a network-order address. inet_ntoa returns a
        // static buffer, which is used at once.
        a.s_addr = static_cast<uint32_t>(peer);
        os << "\t" << inet_ntoa(a) << std::endl;
    }
}

void msg_control_base::print_device(std::ostream& os) const {
    os << "device #" << device_id << " (" << device_type_name(device_type) << ")";
}

void msg_control_base::print(std::ostream& os) const {
    print_device(os);
    os << std::endl;
}

// Only the mixin fields are read here. Each full message reads msg_info itself, before calling
// this.
void msg_control_base::load(base::iarchive& ar) {
    device_id = get_int(ar);
    device_type = get_int(ar);
}

void msg_control_base::store(base::oarchive& ar) const {
    put_int(ar, device_id);
    put_int(ar, device_type);
}

// Counts the right shifts until the value is 1 or less. For 8 (1000): 8, 4, 2 gives 3. For 12
// (1100): 12, 6, 3 also gives 3. For 1, 0 or -1 the loop never runs, giving 0.
int msg_control_base::device_bit_index() const {
    int index = 0;
    for (int v = device_id; v > 1; v >>= 1) ++index;
    return index;
}

void msg_control_line_base::print(std::ostream& os) const {
    os << line_selector_text(line_id) << " on ";
    print_device(os);
    os << std::endl;
}

// line_id follows device_id and device_type, the same order that store() below writes.
void msg_control_line_base::load(base::iarchive& ar) {
    msg_control_base::load(ar);
    line_id = get_int(ar);
}

void msg_control_line_base::store(base::oarchive& ar) const {
    msg_control_base::store(ar);
    put_int(ar, line_id);
}

void msg_control_surface_status::store(base::oarchive& ar) const {
    msg_info::store(ar);
    // msg_info comes before the mixin, and the surface's own field comes last.
    msg_control_base::store(ar);
    put_int(ar, online);
}

void msg_control_surface_status::load(base::iarchive& ar) {
    msg_info::load(ar);
    msg_control_base::load(ar);
    online = get_int(ar);
}

void msg_control_surface_status::print(std::ostream& os) const {
    msg_info::print(os);
    msg_control_base::print(os);
    // "on"/"off" followed by "line" prints "online" or "offline".
    os << "surface is " << (online != 0 ? "on" : "off") << "line" << std::endl;
}

void msg_control_change_line_state::store(base::oarchive& ar) const {
    msg_info::store(ar);
    msg_control_line_base::store(ar);
    put_int(ar, command);
}

void msg_control_change_line_state::load(base::iarchive& ar) {
    msg_info::load(ar);
    msg_control_line_base::load(ar);
    command = get_int(ar);
}

void msg_control_change_line_state::print(std::ostream& os) const {
    msg_info::print(os);
    msg_control_line_base::print(os);
    os << "change state to " << line_command_name(command) << std::endl;
}

void msg_control_change_line_flags::store(base::oarchive& ar) const {
    msg_info::store(ar);
    msg_control_line_base::store(ar);
    put_int(ar, flag);
    ar.put_bool(state);
}

void msg_control_change_line_flags::load(base::iarchive& ar) {
    msg_info::load(ar);
    msg_control_line_base::load(ar);
    flag = get_int(ar);
    state = ar.get_bool();
}

void msg_control_change_line_flags::print(std::ostream& os) const {
    msg_info::print(os);
    msg_control_line_base::print(os);
    // A cleared flag prints as "not " followed by the flag's name.
    os << "change state to " << (state ? "" : "not ") << line_flag_name(flag) << std::endl;
}

void msg_control_dial_dtmf::store(base::oarchive& ar) const {
    msg_info::store(ar);
    msg_control_base::store(ar);
    put_int(ar, dtmf_code);
}

void msg_control_dial_dtmf::load(base::iarchive& ar) {
    msg_info::load(ar);
    msg_control_base::load(ar);
    dtmf_code = get_int(ar);
}

void msg_control_dial_dtmf::print(std::ostream& os) const {
    msg_info::print(os);
    msg_control_base::print(os);
    // dtmf_char turns the numeric code into the character that is shown.
    os << "send dtmf code '" << dtmf_char(dtmf_code) << "' on air" << std::endl;
}

void msg_control_audio_route::store(base::oarchive& ar) const {
    msg_info::store(ar);
    msg_control_base::store(ar);
    ar.put_bool(enable);
}

void msg_control_audio_route::load(base::iarchive& ar) {
    msg_info::load(ar);
    msg_control_base::load(ar);
    enable = ar.get_bool();
}

void msg_control_audio_route::print(std::ostream& os) const {
    msg_info::print(os);
    msg_control_base::print(os);
    os << (enable ? "Enable" : "Disable") << " routing to this surface" << std::endl;
}

void msg_control_change_global_state::store(base::oarchive& ar) const {
    msg_info::store(ar);
    msg_control_base::store(ar);
    put_int(ar, state);
    // enabled comes after state, and load reads the two in that same order.
    ar.put_bool(enabled);
}

void msg_control_change_global_state::load(base::iarchive& ar) {
    msg_info::load(ar);
    msg_control_base::load(ar);
    state = get_int(ar);
    enabled = ar.get_bool();
}

void msg_control_change_global_state::print(std::ostream& os) const {
    msg_info::print(os);
    msg_control_base::print(os);
    os << "global state change: " << global_state_name(state) << (enabled ? " enabled" : " disabled")
       << std::endl;
}
