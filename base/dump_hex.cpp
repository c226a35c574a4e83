/*
 * Converts bytes to hex text for logs and tests, and back. dump_hex writes one line per 16 bytes:
 * an offset, a hex column padded to full width, then the printable characters. hex_text gives one
 * space-separated line, and bytes_of_hex parses that form or denser forms back, raising on
 * anything else.
 */
#include "base/dump_hex.h"

#include <cstdio>
#include <stdexcept>

namespace base {

void dump_hex(std::ostream& os, const void* bytes, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t line = 0; line < count; line += 16) {
        char buf[8];
        // The offset is masked to 16 bits, so it wraps after 64 KiB: 0x10010 prints as "0010". buf
        // holds the 5 characters plus the terminator.
        std::snprintf(buf, sizeof buf, "%04zx ", line & 0xFFFF);
        os << buf;
        for (size_t i = 0; i < 16; ++i) {
            if (line + i < count) {
                std::snprintf(buf, sizeof buf, " %02x", p[line + i]);
                os << buf;
            } else {
                // Three blanks per missing byte on the last line keep its text column aligned with
                // the full lines.
                os << "   ";
            }
        }
        os << "  ";
        for (size_t i = 0; i < 16 && line + i < count; ++i) {
            const unsigned char c = p[line + i];
            // Only printable ASCII 0x20 to 0x7e is shown as itself; every other byte is shown as
            // '.'.
            os << static_cast<char>(c >= 0x20 && c < 0x7f ? c : '.');
        }
        os << '\n';
    }
}

std::string hex_text(const std::string& bytes, bool upper) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        // buf[4] fits the separator, two digits and the terminator, and the separator is skipped
        // before the first byte.
        std::snprintf(buf, sizeof buf, upper ? "%s%02X" : "%s%02x", out.empty() ? "" : " ", c);
        out += buf;
    }
    return out;
}

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string bytes_of_hex(const std::string& text) {
    std::string out;
    int high = -1;  // the first digit of a pair, until its second arrives
    for (char c : text) {
        // Blanks are skipped even between the two digits of a pair, so "f e" reads as the single
        // byte 0xfe.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        const int v = digit_value(c);
        if (v < 0) throw std::invalid_argument("not a hex digit: '" + std::string(1, c) + "' in \"" + text + "\"");
        if (high < 0) {
            high = v;
        } else {
            // Example "fe 04": 'f' waits in high as 15, 'e' emits 0xfe, the blank is skipped, then
            // '0' and '4' emit 0x04.
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits in \"" + text + "\"");
    return out;
}

}  // namespace base
