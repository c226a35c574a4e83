// Bytes as hex text, for logs and for tests that write frames as text.
//
// dump_hex: a readable hex dump, 16 bytes a line, each line the offset (4 hex digits),
// the bytes in hex and the printable ones as text, for example
//   0000  01 02 41 42                                       ..AB
// hex_text: the bytes on one line, "fe 04"; bytes_of_hex reads that form back.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace base {

void dump_hex(std::ostream& os, const void* bytes, size_t count);

// "fe 04" (or "FE 04" with `upper`) for those two bytes; empty for none.
std::string hex_text(const std::string& bytes, bool upper = false);

// The bytes written as pairs of hex digits, either case; blanks and line breaks between
// them are ignored, so "fe 04", "FE04" and "3d000000 01" all read. Raises
// std::invalid_argument on any other character or a digit without its pair.
std::string bytes_of_hex(const std::string& text);

}  // namespace base
