// The compact form of a Message: a little-endian binary record. Every length and count is
// an unsigned 16-bit integer; a compact text is one byte 00 followed by the record.
//
//   field              size   content
//   name length        2      bytes in the name
//   name               n
//   attribute count    2      then, per attribute in key order:
//     key length       2
//     key              k
//     type             1      AttrValue type code (0 none, 1 string, 2 int, 3 uint, 4 float, 5 bool)
//     value length     2      string length; 4 for int, uint, float; 1 for bool; 0 otherwise
//     value            v      string bytes; 32-bit int/uint/IEEE single; bool as 00 or 01
//   child count        2      children of all names; then each child as a record of this
//                             form, by name in name order, each name's in order of addition
//
// Worked example: x {n: uint 7} with one child y:
//   00 | 01 00 78 | 01 00 | 01 00 6e 03 04 00 07 00 00 00 | 01 00 | 01 00 79 00 00 00 00
//
// A name, key or value over 65535 bytes, or more than 65535 attributes or children, does
// not fit: writing refuses it rather than write a corrupt record. Reading checks every
// length against the end of the input and refuses trees deeper than Message::kMaxDepth.
#include "gui/ipc/message.h"

#include "base/bytes.h"
#include "gui/ipc/exception.h"

namespace {

const char kGetUshort[] = "short unsigned int get_ushort(const char*, unsigned int&, unsigned int)";
const char kGetUchar[] = "unsigned char get_uchar(const char*, unsigned int&, unsigned int)";
const char kParse[] = "unsigned int Message::parse_string_compact(const char*, unsigned int, unsigned int)";
const char kWrite[] = "void Message::write_string_compact(std::string&) const";

constexpr size_t kMaxField = 0xFFFF;

void put_length(std::string& out, size_t n, const char* what) {
    if (n > kMaxField) throw Exception("%s: %s too long (%zu > %zu)", kWrite, what, n, kMaxField);
    put_ushort(out, static_cast<unsigned short>(n));
}

void put_bytes(std::string& out, const char* data, size_t n, const char* what) {
    put_length(out, n, what);
    out.append(data, n);
}

// The n bytes at pos, which must end at or before len.
std::string take_bytes(const char* data, unsigned int& pos, unsigned int len, unsigned int n) {
    if (pos > len || n > len - pos) throw Exception("%s: message too short", kParse);
    std::string bytes(data + pos, n);
    pos += n;
    return bytes;
}

}  // namespace

void put_ushort(std::string& out, unsigned short value) {
    unsigned char bytes[2];
    base::put_le16(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

unsigned short get_ushort(const char* data, unsigned int& pos, unsigned int len) {
    if (pos > len || len - pos < 2) throw Exception("%s: message too short", kGetUshort);
    const unsigned short value = base::get_le16(reinterpret_cast<const unsigned char*>(data + pos));
    pos += 2;
    return value;
}

unsigned char get_uchar(const char* data, unsigned int& pos, unsigned int len) {
    if (pos >= len) throw Exception("%s: message too short", kGetUchar);
    return static_cast<unsigned char>(data[pos++]);
}

void Message::write_string_compact(std::string& out) const {
    // Encoded aside, so that a refused message leaves out as it was.
    std::string record;
    write_compact_into(record);
    out += record;
}

void Message::write_compact_into(std::string& out) const {
    put_bytes(out, name.data(), name.size(), "name");
    put_length(out, attrs.size(), "attribute count");
    for (const auto& [key, value] : attrs) {
        put_bytes(out, key.data(), key.size(), "key");
        out.push_back(static_cast<char>(value.type));
        put_bytes(out, value.raw_data(), value.raw_size(), "value");
    }
    size_t count = 0;
    for (const auto& entry : children) count += entry.second.size();
    put_length(out, count, "child count");
    for (const auto& entry : children) {
        for (const Message* child : entry.second) child->write_compact_into(out);
    }
}

unsigned int Message::parse_string_compact(const char* data, unsigned int pos, unsigned int len) {
    return parse_compact_at(data, pos, len, 0);
}

unsigned int Message::parse_compact_at(const char* data, unsigned int pos, unsigned int len, int depth) {
    name = take_bytes(data, pos, len, get_ushort(data, pos, len));
    const unsigned attr_count = get_ushort(data, pos, len);
    for (unsigned i = 0; i < attr_count; ++i) {
        const std::string key = take_bytes(data, pos, len, get_ushort(data, pos, len));
        AttrValue value;
        value.set_type(get_uchar(data, pos, len));
        const std::string raw = take_bytes(data, pos, len, get_ushort(data, pos, len));
        value.set_raw(raw.data(), static_cast<unsigned>(raw.size()));
        attrs[key] = value;
    }
    const unsigned child_count = get_ushort(data, pos, len);
    if (child_count > 0 && depth + 1 >= kMaxDepth) throw Exception("%s: message nested too deep", kParse);
    for (unsigned i = 0; i < child_count; ++i) {
        Message* child = new Message();
        try {
            pos = child->parse_compact_at(data, pos, len, depth + 1);
        } catch (...) {
            delete child;
            throw;
        }
        children[child->name].push_back(child);
    }
    return pos;
}
