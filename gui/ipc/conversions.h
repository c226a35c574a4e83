// Text conversions between attribute values and their text forms, and the removal of an
// XML declaration before a document goes on the wire. Plain functions without state.
#pragma once

#include <string>

std::string int_to_string(int value);             // "%d"
std::string uint_to_string(unsigned value);       // "%u"
std::string float_to_string(float value);         // "inf", "-inf", else "%3f"
std::string bool_to_string(bool value);           // "true" or "false"

int string_to_int(const std::string& text);         // the leading number, else 0
unsigned string_to_uint(const std::string& text);   // the leading number, else 0
float string_to_float(const std::string& text);     // "inf", "-inf", the leading number, else 0
bool string_to_bool(const std::string& text);       // exactly "true"

// When text begins with "<?" and holds "?>", drops everything before the first '<' after
// that "?>" (all of it when none follows). Any other text stays as it is.
void strip_xml_declaration(std::string& text);
