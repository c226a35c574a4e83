// The line-logic and control messages: the line and system status that the line logic
// publishes, its list of cluster peers, and the control messages with which control
// surfaces, XML clients and the monitor ask for changes.
//
// Heap objects owned by whoever holds the pointer (the line logic also keeps line
// statuses by value). store() writes the base members (ttl, source) and then the members
// below in their declared order; a control message writes its mixin's members
// (device_id, device_type, [line_id]) before its own.
#pragma once

#include "messaging/dispatch.h"
#include "messaging/message.h"

#include <ostream>
#include <vector>

// The logical state of one telephone line. The line logic's own line class derives from
// it and takes over set_state; what goes on the bus is always a copy of this class.
class msg_logic_line_status : public msg_info {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }
    virtual void set_state(int s) { state = s; }

    // The next-line order, whose greatest element is the next line: an overriding line
    // first, then the higher state, then the older transition.
    bool operator<(const msg_logic_line_status& o) const;
    // 1 ringing, 2 held (hold, screened hold, auto attendant, handset), 3 on air, else 0.
    // time is renewed when a change of state moves the line into another class.
    int state_class() const;

    int line_id = 0;
    int location = -1;  // hybrid on air, holder's device mask on a handset, channel on the auto attendant
    bool priority = false;
    bool locked = false;
    int time = 0;  // seconds since the epoch of the last transition between state classes
    int ring_num = 0;
    bool ignore_loop_current = false;
    bool priority_override = false;
    int state = 0;  // logic_state
    bool utility = false;
};

// The system status. The line logic's module derives from it and publishes itself.
class msg_logic_system_status : public msg_info {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int num_lines = 12;
    bool aa_enabled = false;
    bool aux_0 = false;
    bool aux_1 = false;
    bool busied_out = false;
};

// The IPv4 addresses (network byte order) of the clustered peer units.
class msg_logic_peer_list : public msg_info {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    std::vector<int> peers;
};

// The part every control message carries: the sender's surface as a one-bit mask and
// its device_type. Its own store, load and print handle only these members; each control
// message overrides them with full versions, so a call through the mixin handles the
// whole message.
class msg_control_base {
public:
    virtual ~msg_control_base() = default;
    virtual void print(std::ostream& os) const;
    virtual void load(base::iarchive& ar);
    virtual void store(base::oarchive& ar) const;

    // The surface number of the mask: the index of its highest set bit, 0 for 1 or less.
    int device_bit_index() const;

    int device_id = -1;
    int device_type = 0;

protected:
    // "device #N (type)"
    void print_device(std::ostream& os) const;
};

// A control message about a line selector: a line 0 to 11, or 253, 254, 255 for a group.
class msg_control_line_base : public msg_control_base {
public:
    void print(std::ostream& os) const override;
    void load(base::iarchive& ar) override;
    void store(base::oarchive& ar) const override;

    int line_id = 0;
};

// Whether a control surface answers.
class msg_control_surface_status : public msg_info, public msg_control_base {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int online = 0;
};

// Asks the line logic to apply a line_command to the selected lines.
class msg_control_change_line_state : public msg_info, public msg_control_line_base {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int command = 0;
};

// Asks the line logic to set or clear a line_flag on the selected lines.
class msg_control_change_line_flags : public msg_info, public msg_control_line_base {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int flag = 0;
    bool state = false;
};

// Asks the hardware gateway to dial a DTMF digit code (0 to 15) on air.
class msg_control_dial_dtmf : public msg_info, public msg_control_base {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int dtmf_code = -1;
};

// Routes the line audio to the sending surface, or stops that.
class msg_control_audio_route : public msg_info, public msg_control_base {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    bool enable = false;
};

// Asks the line logic to enable or disable a global_state.
class msg_control_change_global_state : public msg_info, public msg_control_base {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int state = 0;
    bool enabled = false;
};
