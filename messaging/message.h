// The four base classes of every bus message.
//
// `message` carries the time to live (4 when made; each reception lowers it) and the
// sender's address. `msg_request` adds a destination, `msg_response` is a request that
// answers another, and `msg_info` is published to subscribers. Messages live on the heap;
// whoever holds the pointer owns the message.
//
// In the archive a message is: ttl (unsigned 64-bit), source, [dest for requests], then
// the members of its concrete type in their store order.
#pragma once

#include "base/archive.h"
#include "messaging/address.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <typeinfo>

class dispatch;

class message : public base::serializable {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    virtual void accept(dispatch& d) = 0;
    virtual void print(std::ostream& os) const;
    virtual const char* kind() const = 0;

    // The class name of the dynamic type ("msg_logic_line_status").
    std::string class_name() const;
    // The subscription key of the dynamic type as the ABI spells it ("21msg_logic_line_status").
    std::string type_key() const { return typeid(*this).name(); }

    uint32_t ttl = 4;
    address source;

protected:
    message() = default;
    message(const message&) = default;
    message& operator=(const message&) = default;
};

class msg_request : public message {
public:
    void store(base::oarchive& ar) const override;
    void load(base::iarchive& ar) override;
    void print(std::ostream& os) const override;
    const char* kind() const override { return "REQUEST"; }

    address dest;
};

class msg_response : public msg_request {
public:
    const char* kind() const override { return "RESPONSE"; }
};

class msg_info : public message {
public:
    const char* kind() const override { return "INFO"; }
};

// The class name as a type's name is spelt by the ABI, with the length digits removed
// (a leading '*' skipped first).
std::string class_name_of(const char* abi_name);

// The subscription key of a message class.
template <class T>
std::string type_key() {
    return typeid(T).name();
}
