// AttrValue is one typed attribute value of a Message: none, a string, a signed or an
// unsigned 32-bit integer, a float or a bool. Values read from XML are strings; the typed
// getters convert on demand. A plain value, copied freely.
#pragma once

#include <cstdint>
#include <string>

class AttrValue {
public:
    enum TYPE { TYPE_NONE = 0, TYPE_STRING = 1, TYPE_INT = 2, TYPE_UINT = 3, TYPE_FLOAT = 4, TYPE_BOOL = 5 };

    AttrValue() = default;
    AttrValue(const std::string& value);  // NOLINT: a string value converts implicitly

    AttrValue& operator=(const std::string& value);
    AttrValue& operator=(const char* value);  // a string, not a bool
    AttrValue& operator=(int value);
    AttrValue& operator=(unsigned value);
    AttrValue& operator=(float value);
    AttrValue& operator=(bool value);

    std::string to_string() const;
    int as_int() const;
    unsigned as_uint() const;
    float as_float() const;
    bool as_bool() const;

    // Parses text into the current type (none becomes string).
    void set_from_string(const std::string& text);
    // Changes the type, carrying the value over through its text form.
    void set_type(int code);

    // The value's bytes as the compact encoding carries them.
    const char* raw_data() const;
    unsigned raw_size() const;
    // A string takes the n bytes; any other type takes at most its 4 value bytes.
    void set_raw(const char* bytes, unsigned n);

    bool operator==(const AttrValue& other) const;
    bool operator!=(const AttrValue& other) const { return !(*this == other); }

    int type = TYPE_NONE;
    std::string text;
    // int32, uint32 or IEEE-754 single, little-endian as the machine keeps them; a bool
    // in the first byte. Read and written through memcpy.
    unsigned char scalar[4] = {0, 0, 0, 0};

private:
    template <typename T> T get() const;
    template <typename T> void put(int code, T value);
};
