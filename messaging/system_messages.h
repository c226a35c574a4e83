// The system messages: the ones the bus runtime itself exchanges (acknowledgement,
// registration, subscription, eavesdropping, resync and the two logging messages).
//
// Like every catalogue type they are heap objects owned by whoever holds the pointer; the
// default constructor gives a message ready to be filled in and sent, and load() fills
// one that the factory made from a class name. store() writes the base members first
// (ttl, source, [dest]), then the members below in their declared order.
#pragma once

#include "messaging/dispatch.h"
#include "messaging/message.h"

#include <ostream>
#include <string>

// Accepted or not. Nobody sends one; the link deletes a received one unhandled.
class msg_ack : public msg_response {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void accept(dispatch& d) override { d.handle(*this); }

    bool ok = false;
};

// Registers (or, with registering false, unregisters) module_address as reachable over
// the link the message came on. The first frame of every link.
class msg_switch_register : public msg_request {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    address module_address;
    bool registering = false;
};

// Subscribes the sender to (or unsubscribes it from) the info type whose ABI name is
// type_name ("21msg_logic_line_status").
class msg_switch_subscribe : public msg_request {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    std::string type_name;
    bool subscribe = false;
};

// Asks for (begin) or ends a copy of all traffic that passes the receiver.
class msg_switch_eavesdrop : public msg_request {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    bool begin = true;
};

// Asks every publisher to publish its current state again. No members.
class msg_switch_resync : public msg_info {
public:
    void accept(dispatch& d) override { d.handle(*this); }
};

// Sets the receiver's logger threshold.
class msg_log_level : public msg_request {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int level = 0;
};

// One emitted log line: syslog level, the logger's ident, the local time of emission
// ("%e-%b-%Y %T") and the text.
class msg_log_msg : public msg_info {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    void accept(dispatch& d) override { d.handle(*this); }

    int level = 0;
    std::string ident;
    std::string time;
    std::string text;
};
