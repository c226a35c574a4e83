#include "base/dump_hex.h"

#include <cstdio>

namespace base {

void dump_hex(std::ostream& os, const void* bytes, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t line = 0; line < count; line += 16) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04zx ", line & 0xFFFF);
        os << buf;
        for (size_t i = 0; i < 16; ++i) {
            if (line + i < count) {
                std::snprintf(buf, sizeof buf, " %02x", p[line + i]);
                os << buf;
            } else {
                os << "   ";
            }
        }
        os << "  ";
        for (size_t i = 0; i < 16 && line + i < count; ++i) {
            const unsigned char c = p[line + i];
            os << static_cast<char>(c >= 0x20 && c < 0x7f ? c : '.');
        }
        os << '\n';
    }
}

}  // namespace base
