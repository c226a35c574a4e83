#include "gateway/usb_serial.h"

#include "base/dump_hex.h"
#include "messaging/ipc.h"
#include "messaging/logger.h"

#include <sstream>

usb_serial::usb_serial(std::string path, ipc& owner) : usb_endpoint(std::move(path), owner) {}

std::string usb_serial::request_frame(const msg_usb_send_packet& m) {
    std::string frame;
    frame += static_cast<char>(m.device_id & 0xFF);
    frame += static_cast<char>(m.data.size() & 0xFF);
    frame += m.data;
    return frame;
}

void usb_serial::send_packet(const msg_usb_send_packet& m) {
    // A longer payload would go out behind a length byte that names only part of it, and
    // the surfaces would take its tail for another frame.
    if (m.data.size() > kMaxPayload) {
        g_log << "Refusing a surface packet of " << m.data.size() << " bytes from " << m.source.to_string()
              << ": at most " << kMaxPayload << " fit a frame";
        g_log.flush(ERROR);
        return;
    }
    pending_request.source = m.source;
    pending_request.dest = m.dest;
    pending_request.data = m.data;
    pending_request.device_id = m.device_id;
    has_request = true;
    write_device(request_frame(m));
}

usb_serial::reply usb_serial::parse_reply(const std::string& bytes) {
    reply r;
    const size_t n = bytes.size();
    if (n == 0) return r;
    auto length_at = [&bytes](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])); };
    if (n < 2 || length_at(0) > n - 2) {
        r.bad = true;
        return r;
    }
    r.forwarded = true;
    r.error = static_cast<uint8_t>(bytes[0]);
    r.payload = bytes.substr(2, length_at(0));
    size_t at = 2 + length_at(0);
    while (n - at >= 2 && length_at(at) <= n - at - 2) {
        ++r.extra_frames;
        at += 2 + length_at(at);
    }
    r.bad = at != n;
    return r;
}

void usb_serial::process_data(const std::string& bytes) {
    const reply r = parse_reply(bytes);
    if (r.forwarded) {
        if (has_request) {
            auto* m = new msg_usb_recv_packet;
            m->data = r.payload;
            m->error = r.error;
            m->device_id = pending_request.device_id;
            owner().send_request(m, pending_request.source);
        } else {
            // Nobody asked: there is no one to give it to. A device can send these at will.
            g_log << "Dropping a surface reply that came before any request";
            g_log.flush_limited(WARN, "surface reply before request");
        }
    }
    if (r.extra_frames == 0 && !r.bad) return;
    // One report per read, whatever it holds, and a kind at most once a second: a device
    // babbling junk must not fill the disk with dumps. The dump shows every frame anyway.
    std::ostringstream dump;
    base::dump_hex(dump, bytes.data(), bytes.size());
    if (r.bad)
        g_log.write_error_limited("surface bad packet", "BAD PACKET, " + std::to_string(bytes.size()) + " bytes",
                                  dump.str());
    else
        g_log.write_error_limited("surface multiple responses", "GOT MULTIPLE RESPONSES", dump.str());
}
