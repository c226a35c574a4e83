/*
 * Serialization and printing of the system messages. Each store() writes its base class's members
 * first, then its own in declaration order, and the matching load() reads them in exactly that
 * order, so the two must change together. print() extends the base banner with one line for the
 * request. A failing range check in load() throws after the earlier members have already been
 * filled in.
 */
#include "messaging/system_messages.h"

#include "messaging/serial.h"

void msg_ack::store(base::oarchive& ar) const {
    msg_response::store(ar);
    // ok is the only member after the response's ttl, source and dest.
    ar.put_bool(ok);
}

void msg_ack::load(base::iarchive& ar) {
    msg_response::load(ar);
    ok = ar.get_bool();
}

void msg_switch_register::store(base::oarchive& ar) const {
    msg_request::store(ar);
    module_address.store(ar);
    // The address comes before the flag here and in load(); the two orders must stay the same.
    ar.put_bool(registering);
}

void msg_switch_register::load(base::iarchive& ar) {
    msg_request::load(ar);
    module_address.load(ar);
    registering = ar.get_bool();
}

void msg_switch_register::print(std::ostream& os) const {
    msg_request::print(os);
    // The line shows both the sender's source and the address it asks for; they need not be equal.
    os << (registering ? "register" : "unregister") << " " << source.to_string() << " as "
       << module_address.to_string() << std::endl;
}

void msg_switch_subscribe::store(base::oarchive& ar) const {
    msg_request::store(ar);
    // type_name is written as given: the ABI key with its length digits, not the plain class name.
    ar.put_string(type_name);
    ar.put_bool(subscribe);
}

void msg_switch_subscribe::load(base::iarchive& ar) {
    msg_request::load(ar);
    type_name = ar.get_string();
    subscribe = ar.get_bool();
}

void msg_switch_subscribe::print(std::ostream& os) const {
    msg_request::print(os);
    os << (subscribe ? "subscribe " : "unsubscribe ") << type_name << std::endl;
}

void msg_switch_eavesdrop::store(base::oarchive& ar) const {
    msg_request::store(ar);
    ar.put_bool(begin);
}

void msg_switch_eavesdrop::load(base::iarchive& ar) {
    msg_request::load(ar);
    begin = ar.get_bool();
}

void msg_switch_eavesdrop::print(std::ostream& os) const {
    msg_request::print(os);
    os << source.to_string() << " " << (begin ? "begin" : "end") << " eavesdropping " << std::endl;
}

void msg_log_level::store(base::oarchive& ar) const {
    msg_request::store(ar);
    put_int(ar, level);
}

void msg_log_level::load(base::iarchive& ar) {
    msg_request::load(ar);
    // get_int throws "serialization overflow" when the level does not fit an int; ttl, source and
    // dest are already loaded by then.
    level = get_int(ar);
}

void msg_log_level::print(std::ostream& os) const {
    msg_request::print(os);
    os << "changing log level to " << level << std::endl;
}

void msg_log_msg::store(base::oarchive& ar) const {
    msg_info::store(ar);
    put_int(ar, level);
    ar.put_string(ident);
    ar.put_string(time);
    // Written as level, ident, time, text; load() reads the same four in this order.
    ar.put_string(text);
}

void msg_log_msg::load(base::iarchive& ar) {
    msg_info::load(ar);
    level = get_int(ar);
    ident = ar.get_string();
    time = ar.get_string();
    text = ar.get_string();
}

// The level is left out: the line is shown as the logger wrote it.
void msg_log_msg::print(std::ostream& os) const {
    msg_info::print(os);
    os << time << " " << ident << " " << text << std::endl;
}
