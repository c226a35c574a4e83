// The hardware and audio messages: raw packets to and from the control-surface device,
// the hardware status of a telephone line and of a DIP switch (all through the hardware
// gateway), and the requests to and the status of the outgoing-message audio module.
//
// Heap objects owned by whoever holds the pointer. store() writes the base members
// (ttl, source, [dest]) and then the members below in their declared order.
#pragma once

#include "messaging/dispatch.h"
#include "messaging/message.h"

#include <ostream>
#include <set>
#include <string>

// The part that both packet messages carry: the raw bytes and the surface mask (in a
// request the target surface, in a reply copied from the request). Its own store, load
// and print handle only these two members; the packet messages override them with full
// versions, so a call through a usb_packet reference handles the whole message.
class usb_packet {
public:
    virtual ~usb_packet() = default;
    // "device id N", then the hex dump of data, then a newline.
    virtual void print(std::ostream& os) const;
    virtual void load(base::iarchive& ar);
    virtual void store(base::oarchive& ar) const;

    std::string data;
    int device_id = 0;
};

// A packet for the control-surface device.
class msg_usb_send_packet : public msg_request, public usb_packet {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }
};

// The device's answer; error is the device's error flag.
class msg_usb_recv_packet : public msg_response, public usb_packet {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int error = 0;
};

// The hardware status of one telephone line.
class msg_usb_line_status : public msg_info {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    // True when any hardware member differs; source and ttl do not count.
    bool changed(const msg_usb_line_status& o) const;

    int line_id = 0;
    int ring_num = 0;
    bool ringing = false;
    bool loop_current = false;
    bool installed = false;
    bool off_hook = false;
    int route = 0;
};

// The state of one DIP switch (0 to 7, shown from 1).
class msg_usb_dipswitch : public msg_info {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int dipswitch = 0;
    bool enabled = false;
};

// Makes slot the outgoing-message slot, optionally taking slot 0's recording for it.
class msg_audio_ogm : public msg_request {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int slot = 0;
    bool copy_from_zero = false;
};

// Starts or finishes playback on a channel: slot >= 0 plays that slot, -1 the current
// outgoing message, -2 the file named by file.
class msg_audio_control : public msg_request {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int channel = 0;
    bool start = false;
    int slot = -1;
    std::string file;
};

// Starts or finishes recording into a slot.
class msg_audio_record : public msg_request {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    bool start = false;
    int slot = 0;
};

// The audio module's status: the playback channels in use, the number of channels,
// whether it records and whether an outgoing message is recorded.
class msg_audio_status : public msg_info {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    bool is_busy(int channel) const { return busy_channels.count(channel) != 0; }
    // True when anything the module reports differs; source and ttl do not count.
    bool changed(const msg_audio_status& o) const;

    std::set<int> busy_channels;
    int num_channels = 0;
    bool recording = false;
    bool has_ogm = false;
};
