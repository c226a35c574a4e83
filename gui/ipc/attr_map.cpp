/*
 * Typed access to a message's attributes by name; each getter finds the key and converts through
 * AttrValue, using the caller's default when the key is absent.
 */
#include "gui/ipc/attr_map.h"

const AttrValue* AttrMap::find_value(const char* key) const {
    const auto at = find(key);
    return at == end() ? nullptr : &at->second;
}

bool AttrMap::get_bool(const char* key, bool def) const {
    const AttrValue* v = find_value(key);
    // Only get_bool treats a none value as absent; the other getters convert it as empty text, so
    // get_int gives 0.
    return v && v->type != AttrValue::TYPE_NONE ? v->as_bool() : def;
}

int AttrMap::get_int(const char* key, int def) const {
    const AttrValue* v = find_value(key);
    return v ? v->as_int() : def;
}

unsigned AttrMap::get_uint(const char* key, unsigned def) const {
    const AttrValue* v = find_value(key);
    return v ? v->as_uint() : def;
}

std::string AttrMap::get_string(const char* key, const std::string& def) const {
    const AttrValue* v = find_value(key);
    return v ? v->to_string() : def;
}

QString AttrMap::get_qstring(const char* key, const QString& def) const {
    const AttrValue* v = find_value(key);
    if (!v) return def;
    const std::string text = v->to_string();
    // Each byte becomes one character, matching the Latin-1 bytes set_qstring stores.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// operator[] adds the key when absent and replaces the whole value, type included.
void AttrMap::set_string(const char* key, const std::string& value) { (*this)[key] = value; }

void AttrMap::set_qstring(const char* key, const QString& value) {
    (*this)[key] = value.toLatin1().toStdString();
}

void AttrMap::set_uint(const char* key, unsigned value) { (*this)[key] = value; }
void AttrMap::set_bool(const char* key, bool value) { (*this)[key] = value; }

// The map's own comparison: same size, then key by key and value by value.
bool AttrMap::operator==(const AttrMap& other) const {
    // The cast reaches std::map's comparison, which compares values with AttrValue::operator==;
    // using == on AttrMap here would call this function again.
    return static_cast<const std::map<std::string, AttrValue>&>(*this) == other;
}
