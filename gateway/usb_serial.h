// The control-surface endpoint ("/dev/surface0"): a plain relay. Each msg_usb_send_packet
// request becomes one frame to the device, and the device's answer goes back as one
// msg_usb_recv_packet to the sender of the last request forwarded, carrying that
// request's device_id. Timing, retries and the meaning of the payloads belong to the
// control-surface module.
//
// Owned by the gateway's module; runs on its loop's one thread.
//
// Frames, one per request or reply:
//
//   request (host to device)   byte 0  device_id (target surface mask, low 8 bits)
//                              byte 1  payload length (0..255)
//                              then the payload
//   reply (device to host)     byte 0  error flag (0 ok, 1 the surface did not answer)
//                              byte 1  payload length L
//                              then L payload bytes
//
//   Example: a poll of the surface with mask 4, payload fc 04, is written as  04 02 fc 04;
//   the reply  00 02 10 03  carries error 0 and the payload 10 03 (a button code and its
//   line).
//
// One read is one reply. A read that holds more frames than one forwards the first and
// reports the rest ("GOT MULTIPLE RESPONSES"); a frame cut short makes the read a bad
// packet ("BAD PACKET, N bytes"). A read gets one report at most, the bad packet first,
// with a hex dump of the whole read on standard error; each kind at most once a second.
#pragma once

#include "gateway/usb_endpoint.h"
#include "messaging/hardware_messages.h"

#include <cstdint>
#include <string>

class usb_serial : public usb_endpoint {
public:
    static constexpr size_t kMaxPayload = 255;

    usb_serial(std::string path, ipc& owner);

    // Forwards the request; a payload that its length byte cannot hold is refused.
    void send_packet(const msg_usb_send_packet& m);
    // One read from the device: a reply.
    void process_data(const std::string& bytes) override;

    // What one read holds, frame by frame.
    struct reply {
        bool forwarded = false;  // the first frame is whole
        int error = 0;           // its error flag
        std::string payload;     // its payload
        int extra_frames = 0;    // whole frames after it
        bool bad = false;        // bytes left that make no whole frame
    };
    static reply parse_reply(const std::string& bytes);
    static std::string request_frame(const msg_usb_send_packet& m);

    const msg_usb_send_packet& pending() const { return pending_request; }

private:
    msg_usb_send_packet pending_request;
    bool has_request = false;
};
