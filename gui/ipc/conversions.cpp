/*
 * Converts values to and from the text form AttrValue uses, through printf and scanf conversions,
 * and strips a leading XML declaration.
 */
#include "gui/ipc/conversions.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

template <typename T> std::string format(const char* conversion, T value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, conversion, value);
    return buffer;
}

template <typename T> T scan(const std::string& text, const char* conversion) {
    // Starting at 0 means text that does not parse gives 0, since sscanf then leaves the value
    // unwritten.
    T value = 0;
    std::sscanf(text.c_str(), conversion, &value);
    return value;
}

}  // namespace

std::string int_to_string(int value) { return format("%d", value); }
std::string uint_to_string(unsigned value) { return format("%u", value); }

std::string float_to_string(float value) {
    // Infinities get fixed words that string_to_float turns back.
    if (value < -FLT_MAX) return "-inf";
    if (value > FLT_MAX) return "inf";
    return format("%3f", static_cast<double>(value));
}

std::string bool_to_string(bool value) { return value ? "true" : "false"; }

int string_to_int(const std::string& text) { return scan<int>(text, "%d"); }
unsigned string_to_uint(const std::string& text) { return scan<unsigned>(text, "%u"); }

float string_to_float(const std::string& text) {
    if (text == "-inf") return -INFINITY;
    if (text == "inf") return INFINITY;
    return scan<float>(text, "%f");
}

// Any text other than exactly "true" is false.
bool string_to_bool(const std::string& text) { return text == "true"; }

void strip_xml_declaration(std::string& text) {
    // Example: an XML declaration, a line feed and then <doc/> become just <doc/>; a declaration
    // with no element after it leaves empty text.
    if (text.compare(0, 2, "<?") != 0) return;
    const size_t end = text.find("?>");
    if (end == std::string::npos) return;
    const size_t element = text.find('<', end + 2);
    if (element == std::string::npos) {
        text.clear();
    } else {
        text.erase(0, element);
    }
}
