/*
 * Serializes, prints and compares the hardware and audio messages. Each store writes the base
 * class part first and then its own members, and the matching load reads them back in the same
 * order, since the payload carries values without field names. Each print runs the base print
 * before adding its own lines. The two packet messages join their base part and the usb_packet
 * part through qualified calls.
 */
#include "messaging/hardware_messages.h"

#include "base/dump_hex.h"
#include "messaging/names.h"
#include "messaging/serial.h"

void usb_packet::print(std::ostream& os) const {
    os << "device id " << device_id << std::endl;
    base::dump_hex(os, data.data(), data.size());
    os << std::endl;
}

// Reads data before device_id, the order store uses; if the two orders drift apart, every packet
// decodes with its fields crossed.
void usb_packet::load(base::iarchive& ar) {
    data = ar.get_string();
    device_id = get_int(ar);
}

void usb_packet::store(base::oarchive& ar) const {
    ar.put_string(data);
    put_int(ar, device_id);
}

// The qualified calls are non-virtual: an unqualified store here would pick this same override
// again and recurse without end. The request part comes before the packet part, and load below
// reads them in that order.
void msg_usb_send_packet::store(base::oarchive& ar) const {
    msg_request::store(ar);
    usb_packet::store(ar);
}

void msg_usb_send_packet::load(base::iarchive& ar) {
    msg_request::load(ar);
    usb_packet::load(ar);
}

void msg_usb_send_packet::print(std::ostream& os) const {
    msg_request::print(os);
    usb_packet::print(os);
}

void msg_usb_recv_packet::store(base::oarchive& ar) const {
    msg_response::store(ar);
    usb_packet::store(ar);
    put_int(ar, error);
}

void msg_usb_recv_packet::load(base::iarchive& ar) {
    msg_response::load(ar);
    usb_packet::load(ar);
    error = get_int(ar);
}

void msg_usb_recv_packet::print(std::ostream& os) const {
    msg_response::print(os);
    usb_packet::print(os);
    if (error != 0) os << "error flag: " << error << std::endl;
}

void msg_usb_line_status::store(base::oarchive& ar) const {
    msg_info::store(ar);
    put_int(ar, line_id);
    put_int(ar, ring_num);
    ar.put_bool(ringing);
    ar.put_bool(loop_current);
    ar.put_bool(installed);
    ar.put_bool(off_hook);
    // Written in this order: line_id, ring_num, ringing, loop_current, installed, off_hook, route;
    // load reads the same sequence.
    put_int(ar, route);
}

void msg_usb_line_status::load(base::iarchive& ar) {
    msg_info::load(ar);
    line_id = get_int(ar);
    ring_num = get_int(ar);
    ringing = ar.get_bool();
    loop_current = ar.get_bool();
    installed = ar.get_bool();
    off_hook = ar.get_bool();
    route = get_int(ar);
}

void msg_usb_line_status::print(std::ostream& os) const {
    msg_info::print(os);
    os << "line #" << line_id << " status update:" << std::endl;
    // Example: installed false and off_hook true print "not installed, off hook, routed to: "
    // followed by the text route_name gives for route.
    os << (installed ? "" : "not ") << "installed, " << (off_hook ? "off" : "on") << " hook"
       << ", routed to: " << route_name(route) << std::endl;
    if (ringing) os << "ringing, ring #" << ring_num << std::endl;
    if (loop_current) os << "loop current detected" << std::endl;
}

bool msg_usb_line_status::changed(const msg_usb_line_status& o) const {
    return line_id != o.line_id || ring_num != o.ring_num || ringing != o.ringing ||
           loop_current != o.loop_current || installed != o.installed || route != o.route ||
           off_hook != o.off_hook;
}

void msg_usb_dipswitch::store(base::oarchive& ar) const {
    msg_info::store(ar);
    put_int(ar, dipswitch);
    ar.put_bool(enabled);
}

void msg_usb_dipswitch::load(base::iarchive& ar) {
    msg_info::load(ar);
    dipswitch = get_int(ar);
    enabled = ar.get_bool();
}

// Shown numbered from 1; widened so that the largest loadable value does not overflow.
void msg_usb_dipswitch::print(std::ostream& os) const {
    msg_info::print(os);
    // Example: dipswitch 0 with enabled true prints "dip switch #1 is enabled".
    os << "dip switch #" << static_cast<long long>(dipswitch) + 1 << " is " << (enabled ? "" : "not ")
       << "enabled" << std::endl;
}

void msg_audio_ogm::store(base::oarchive& ar) const {
    msg_request::store(ar);
    put_int(ar, slot);
    ar.put_bool(copy_from_zero);
}

void msg_audio_ogm::load(base::iarchive& ar) {
    msg_request::load(ar);
    slot = get_int(ar);
    copy_from_zero = ar.get_bool();
}

void msg_audio_ogm::print(std::ostream& os) const {
    msg_request::print(os);
    // Example: slot 3 with copy_from_zero prints "change ogm to slot 3 (copy from slot zero)".
    os << "change ogm to slot " << slot << (copy_from_zero ? " (copy from slot zero)" : "") << std::endl;
}

void msg_audio_control::store(base::oarchive& ar) const {
    msg_request::store(ar);
    put_int(ar, channel);
    ar.put_bool(start);
    put_int(ar, slot);
    // file is written whatever slot holds, so the number of values in the payload never varies.
    ar.put_string(file);
}

void msg_audio_control::load(base::iarchive& ar) {
    msg_request::load(ar);
    channel = get_int(ar);
    start = ar.get_bool();
    slot = get_int(ar);
    file = ar.get_string();
}

void msg_audio_control::print(std::ostream& os) const {
    msg_request::print(os);
    os << (start ? "start" : "finish") << " playing ";
    if (slot == -1) {
        os << "audio file " << file;
    } else {
        os << "audio slot " << slot;
    }
    os << " on channel " << channel << std::endl;
}

void msg_audio_record::store(base::oarchive& ar) const {
    msg_request::store(ar);
    ar.put_bool(start);
    put_int(ar, slot);
}

void msg_audio_record::load(base::iarchive& ar) {
    msg_request::load(ar);
    start = ar.get_bool();
    slot = get_int(ar);
}

void msg_audio_record::print(std::ostream& os) const {
    msg_request::print(os);
    os << (start ? "start" : "finish") << " recording into audio slot " << slot << std::endl;
}

void msg_audio_status::store(base::oarchive& ar) const {
    msg_info::store(ar);
    const size_t n = busy_channels.size();
    // begin_sequence takes the count, and each element is framed by begin_element and end_element,
    // whose flags mark the first and the last element. Example: for channels {1, 4} the first
    // element passes true then false, the second false then true.
    ar.begin_sequence(n);
    size_t i = 0;
    // A std::set iterates in ascending order, so the channels always go out sorted; with none,
    // only begin_sequence(0) and end_sequence are called.
    for (const int channel : busy_channels) {
        ar.begin_element(i == 0);
        put_int(ar, channel);
        ar.end_element(i == n - 1);
        ++i;
    }
    ar.end_sequence();
    put_int(ar, num_channels);
    ar.put_bool(recording);
    ar.put_bool(has_ogm);
}

// A value that fails its range test ends the load; the channels read before it stay.
void msg_audio_status::load(base::iarchive& ar) {
    msg_info::load(ar);
    // Clearing first keeps channels from an earlier load out of a reused object.
    busy_channels.clear();
    const uint64_t n = ar.begin_sequence();
    for (uint64_t i = 0; i < n; ++i) {
        ar.begin_element(i == 0);
        const int channel = get_int(ar);
        // n - 1 is evaluated only inside the loop, where n is at least 1, so it cannot wrap.
        ar.end_element(i == n - 1);
        // A channel repeated on the wire collapses into one entry of the set.
        busy_channels.insert(channel);
    }
    ar.end_sequence();
    num_channels = get_int(ar);
    recording = ar.get_bool();
    has_ogm = ar.get_bool();
}

void msg_audio_status::print(std::ostream& os) const {
    msg_info::print(os);
    os << "audio hardware supports " << num_channels << " channels" << std::endl;
    if (recording) os << "audio is currently recording" << std::endl;
    if (!busy_channels.empty()) {
        os << "playback channels busy:";
        for (const int channel : busy_channels) os << " " << channel;
        os << std::endl;
    }
    os << "outgoing message is " << (has_ogm ? "" : "not ") << "recorded" << std::endl;
}

bool msg_audio_status::changed(const msg_audio_status& o) const {
    // std::set compares by contents, so equal channel sets count as unchanged.
    return has_ogm != o.has_ogm || num_channels != o.num_channels || recording != o.recording ||
           busy_channels != o.busy_channels;
}
