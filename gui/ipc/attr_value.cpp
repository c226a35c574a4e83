/*
 * Stores one attribute value either as text or as four raw scalar bytes, chosen by type. Setters
 * zero and fill the bytes; getters read them directly when the type matches and otherwise go
 * through the text form and the parsers in conversions. The raw accessors expose the same bytes
 * for a compact encoding, and set_type converts an existing value by printing and reparsing it.
 */
#include "gui/ipc/attr_value.h"

#include "gui/ipc/conversions.h"

#include <algorithm>
#include <cstring>

template <typename T> T AttrValue::get() const {
    T value;
    std::memcpy(&value, scalar, sizeof value);
    return value;
}

template <typename T> void AttrValue::put(int code, T value) {
    type = code;
    // Zeroing first means a bool carries three zero bytes after its flag, not leftovers of an
    // earlier int.
    std::memset(scalar, 0, sizeof scalar);
    std::memcpy(scalar, &value, sizeof value);
}

AttrValue::AttrValue(const std::string& value) : type(TYPE_STRING), text(value) {}

AttrValue& AttrValue::operator=(const std::string& value) {
    type = TYPE_STRING;
    text = value;
    return *this;
}

AttrValue& AttrValue::operator=(const char* value) { return *this = std::string(value); }
AttrValue& AttrValue::operator=(int value) { put(TYPE_INT, static_cast<int32_t>(value)); return *this; }
AttrValue& AttrValue::operator=(unsigned value) { put(TYPE_UINT, static_cast<uint32_t>(value)); return *this; }
AttrValue& AttrValue::operator=(float value) { put(TYPE_FLOAT, value); return *this; }
AttrValue& AttrValue::operator=(bool value) { put(TYPE_BOOL, static_cast<unsigned char>(value ? 1 : 0)); return *this; }

std::string AttrValue::to_string() const {
    switch (type) {
    case TYPE_STRING: return text;
    case TYPE_INT: return int_to_string(get<int32_t>());
    case TYPE_UINT: return uint_to_string(get<uint32_t>());
    case TYPE_FLOAT: return float_to_string(get<float>());
    case TYPE_BOOL: return bool_to_string(scalar[0] != 0);
    default: return std::string();
    }
}

// A mismatched type goes through text: a string "42" gives 42, and text that does not parse gives
// 0.
int AttrValue::as_int() const { return type == TYPE_INT ? get<int32_t>() : string_to_int(to_string()); }
unsigned AttrValue::as_uint() const { return type == TYPE_UINT ? get<uint32_t>() : string_to_uint(to_string()); }
float AttrValue::as_float() const { return type == TYPE_FLOAT ? get<float>() : string_to_float(to_string()); }
// Only the exact text "true" counts for a non-bool, so an int 1 reads as false.
bool AttrValue::as_bool() const { return type == TYPE_BOOL ? scalar[0] != 0 : to_string() == "true"; }

void AttrValue::set_from_string(const std::string& value) {
    switch (type) {
    case TYPE_NONE:
    case TYPE_STRING: *this = value; break;
    case TYPE_INT: *this = string_to_int(value); break;
    case TYPE_UINT: *this = string_to_uint(value); break;
    case TYPE_FLOAT: *this = string_to_float(value); break;
    case TYPE_BOOL: *this = string_to_bool(value); break;
    default: break;
    }
}

void AttrValue::set_type(int code) {
    // A none value has nothing to carry over; its fields are left as they are.
    if (type == TYPE_NONE) {
        type = code;
        return;
    }
    // Example: the string "42" set to TYPE_INT prints as "42" and reparses to the int 42.
    const std::string value = to_string();
    type = code;
    set_from_string(value);
}

const char* AttrValue::raw_data() const {
    return type == TYPE_STRING ? text.data() : reinterpret_cast<const char*>(scalar);
}

unsigned AttrValue::raw_size() const {
    switch (type) {
    case TYPE_STRING: return static_cast<unsigned>(text.size());
    case TYPE_INT:
    case TYPE_UINT:
    case TYPE_FLOAT: return 4;
    case TYPE_BOOL: return 1;
    default: return 0;
    }
}

void AttrValue::set_raw(const char* bytes, unsigned n) {
    if (type == TYPE_STRING) {
        text.assign(bytes, n);
        return;
    }
    // A record may declare any length; only the 4 value bytes are ever written.
    std::memset(scalar, 0, sizeof scalar);
    // A bool record with n 1 fills the first byte only; with n 8 just 4 bytes are copied.
    std::memcpy(scalar, bytes, std::min<unsigned>(n, sizeof scalar));
}

bool AttrValue::operator==(const AttrValue& other) const {
    // Differing types compare by text, so an int 1 equals the string "1"; types outside the enum
    // compare by text as well.
    if (type != other.type || type < TYPE_NONE || type > TYPE_BOOL) return to_string() == other.to_string();
    switch (type) {
    case TYPE_NONE: return true;
    case TYPE_STRING: return text == other.text;
    case TYPE_INT: return get<int32_t>() == other.get<int32_t>();
    case TYPE_UINT: return get<uint32_t>() == other.get<uint32_t>();
    case TYPE_FLOAT: return get<float>() == other.get<float>();
    default: return (scalar[0] != 0) == (other.scalar[0] != 0);
    }
}
