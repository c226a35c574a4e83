// Hex text both ways: what the logs print and what tests write frames as.
#include "base/dump_hex.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

TEST(hex_text, spaced_pairs_in_either_case) {
    const std::string bytes("\xfe\x04\x00\x41", 4);
    // Each byte is two lowercase digits unless asked for uppercase, with one space between pairs.
    // No input gives no text.
    EXPECT_EQ(base::hex_text(bytes), "fe 04 00 41");
    EXPECT_EQ(base::hex_text(bytes, true), "FE 04 00 41");
    EXPECT_EQ(base::hex_text(""), "");
}

TEST(bytes_of_hex, reads_what_hex_text_writes) {
    const std::string bytes("\xfe\x04\x00\x41", 4);
    EXPECT_EQ(base::bytes_of_hex("fe 04 00 41"), bytes);
    // Uppercase digits, pairs written together and trailing whitespace are all accepted.
    EXPECT_EQ(base::bytes_of_hex("FE0400 41\n"), bytes);
    EXPECT_EQ(base::bytes_of_hex(""), "");
}

TEST(bytes_of_hex, refuses_what_is_not_hex_pairs) {
    // An odd digit count, a non-hex digit, a 0x prefix and a comma separator each raise
    // invalid_argument.
    for (const char* bad : {"fe 0", "fg", "0x41", "fe,04"}) EXPECT_THROW(base::bytes_of_hex(bad), std::invalid_argument) << bad;
}

TEST(dump_hex, offset_bytes_and_text) {
    std::ostringstream os;
    base::dump_hex(os, "\x01\x02" "AB", 4);
    // The row is padded as if it held 16 bytes: 4 shown leave 12 slots of three spaces each. Bytes
    // that are not printable appear as dots in the text column.
    EXPECT_EQ(os.str(), "0000  01 02 41 42" + std::string(12 * 3, ' ') + "  ..AB\n");
}

}  // namespace
