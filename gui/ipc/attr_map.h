// AttrMap holds a Message's attributes by name, in byte-wise name order, with typed
// getters that never fail (an absent key gives the caller's default) and typed setters.
// A plain value, copied with its message.
#pragma once

#include "gui/ipc/attr_value.h"

#include <QString>

#include <map>
#include <string>

class AttrMap : public std::map<std::string, AttrValue> {
public:
    bool get_bool(const char* key, bool def) const;   // the default also for a value of type none
    int get_int(const char* key, int def) const;
    unsigned get_uint(const char* key, unsigned def) const;
    std::string get_string(const char* key, const std::string& def) const;
    QString get_qstring(const char* key, const QString& def) const;  // Latin-1

    void set_string(const char* key, const std::string& value);
    void set_qstring(const char* key, const QString& value);  // Latin-1 bytes
    void set_uint(const char* key, unsigned value);
    void set_bool(const char* key, bool value);

    bool operator==(const AttrMap& other) const;
    bool operator!=(const AttrMap& other) const { return !(*this == other); }

private:
    const AttrValue* find_value(const char* key) const;
};
