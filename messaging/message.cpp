/*
 * Serialization and printing shared by every message. store() writes ttl, then source, and a
 * request adds dest. load() reads them back in the same order. Each subclass calls its base first,
 * so the archive always starts with these members. print() writes a banner with the kind and the
 * dynamic class name, then one line per address.
 */
#include "messaging/message.h"

#include "messaging/serial.h"

#include <cctype>

// For "21msg_logic_line_status" the digits 21 are skipped and "msg_logic_line_status" is returned.
// A name made only of digits gives an empty string, because the loop stops at the terminator.
std::string class_name_of(const char* abi_name) {
    const char* p = abi_name;
    if (*p == '*') ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return p;
}

std::string message::class_name() const { return class_name_of(typeid(*this).name()); }

void message::store(base::oarchive& ar) const {
    put_uint(ar, ttl);
    source.store(ar);
}

void message::load(base::iarchive& ar) {
    ttl = get_uint(ar);
    source.load(ar);
}

void message::print(std::ostream& os) const {
    os << "==== " << kind() << " MESSAGE (" << class_name() << ") ====" << std::endl;
    os << "source: " << source.to_string() << std::endl;
}

void msg_request::store(base::oarchive& ar) const {
    message::store(ar);
    dest.store(ar);
}

void msg_request::load(base::iarchive& ar) {
    message::load(ar);
    dest.load(ar);
}

void msg_request::print(std::ostream& os) const {
    message::print(os);
    os << "dest: " << dest.to_string() << std::endl;
}
