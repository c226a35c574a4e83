// A readable hex dump: 16 bytes a line, each line the offset (4 hex digits), the bytes in
// hex and the printable ones as text, for example
//   0000  01 02 41 42                                       ..AB
#pragma once

#include <cstddef>
#include <ostream>

namespace base {

void dump_hex(std::ostream& os, const void* bytes, size_t count);

}  // namespace base
