// The cluster packet: its bytes as tables, and the receive filter.
#include "logic/cluster_packet.h"

#include "base/dump_hex.h"
#include "tests/harness/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hex digits (spaces ignored), padded with zero bytes to `size`.
std::vector<unsigned char> hex(const std::string& text, size_t size = cluster_packet::kSize) {
    // Converts the spaced hex text to raw bytes, so each test table can state its expected packet
    // as readable hex.
    const std::string bytes = base::bytes_of_hex(text);
    std::vector<unsigned char> out(bytes.begin(), bytes.end());
    // Pads with zero bytes, and cuts off anything past `size`. "64 02000000 05 01000000" is 10
    // bytes and gets zeros up to the 101-byte packet. Passing 100 or 102 instead builds the
    // wrong-length filter inputs from the same text.
    out.resize(size, 0);
    return out;
}

// Takes the packet by value, so stamping the cluster id leaves the table's packet as it was. The
// tests stamp 100, which is 0x64, the first byte of every expected hex string.
std::vector<unsigned char> bytes_of(cluster_packet p, int cluster_id) {
    p.set_cluster_id(cluster_id);
    return {p.bytes().begin(), p.bytes().end()};
}

struct encode_case {
    const char* name;
    cluster_packet packet;
    std::string hex;
};

std::array<cluster_packet::line_entry, 12> full_state_lines() {
    std::array<cluster_packet::line_entry, 12> lines;
    for (int i = 0; i < 12; ++i) lines[i] = {0, 9};
    lines[1] = {3, 8};
    lines[11] = {2, 14};
    return lines;
}

// Every string is the cluster id byte 64, then four little-endian bytes that differ by packet
// kind, then that kind's fields. For example, lock_request(5, 1) adds line byte 05 and then
// 01000000.
const encode_case kEncode[] = {
    // The worked examples beside the format.
    {"lock request, hold transfer of line 5", cluster_packet::lock_request(5, 1), "64 02000000 05 01000000"},
    {"state report, line 7 on air, held", cluster_packet::state_report(7, 3, 8), "64 04000000 07 03000000 08000000"},
    {"query", cluster_packet::query(), "64 01000000"},
    {"lock reply, granted", cluster_packet::lock_reply(11, 2, true), "64 03000000 0b 02000000 01"},
    {"lock reply, refused", cluster_packet::lock_reply(0, 0, false), "64 03000000 00 00000000 00"},
    {"acknowledgement copies bytes 5..13", cluster_packet::state_ack(cluster_packet::state_report(7, 3, 8)),
     "64 05000000 07 03000000 08000000"},
    {"full state", cluster_packet::full_state(full_state_lines()),
     "64 00000000 00000000 09000000 03000000 08000000 00000000 09000000 00000000 09000000"
     " 00000000 09000000 00000000 09000000 00000000 09000000 00000000 09000000"
     " 00000000 09000000 00000000 09000000 00000000 09000000 02000000 0e000000"},
};

class packet_encoding : public ::testing::TestWithParam<encode_case> {};

// Checks both directions. The encoding must match the expected bytes, and those bytes must pass
// the filter and decode to the same opcode, report and all twelve entries. ASSERT stops the case
// when the filter refuses, since decoding refused bytes would prove nothing.
TEST_P(packet_encoding, bytes_and_back) {
    const encode_case& c = GetParam();
    const std::vector<unsigned char> expected = hex(c.hex);
    EXPECT_EQ(bytes_of(c.packet, 100), expected);
    ASSERT_EQ(cluster_packet::check(expected.data(), expected.size(), 100), cluster_packet::ACCEPT);
    const cluster_packet back = cluster_packet::from_bytes(expected.data());
    EXPECT_EQ(back.opcode(), c.packet.opcode());
    EXPECT_TRUE(back.same_report(c.packet));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(back.entry(i), c.packet.entry(i));
}

INSTANTIATE_TEST_SUITE_P(table, packet_encoding, ::testing::ValuesIn(kEncode), case_name());

TEST(packet_fields, read_back_from_the_examples) {
    const auto request = hex("64 02000000 05 01000000");
    const cluster_packet r = cluster_packet::from_bytes(request.data());
    EXPECT_EQ(r.line(), 5);
    EXPECT_EQ(r.kind(), 1);
    const auto report = hex("64 04000000 07 03000000 08000000");
    const cluster_packet s = cluster_packet::from_bytes(report.data());
    EXPECT_EQ(s.line(), 7);
    EXPECT_EQ(s.lock(), 3);
    EXPECT_EQ(s.state(), 8);
    const auto reply = hex("64 03000000 0b 02000000 01");
    EXPECT_TRUE(cluster_packet::from_bytes(reply.data()).grant());
    // ffffffff and feffffff read as -1 and -2, so the lock and state fields are signed 32-bit
    // values.
    const auto negative = hex("64 04000000 07 ffffffff feffffff");
    EXPECT_EQ(cluster_packet::from_bytes(negative.data()).state(), -2);
}

struct filter_case {
    const char* name;
    std::vector<unsigned char> bytes;
    int cluster_id;
    cluster_packet::verdict verdict;
};

const filter_case kFilter[] = {
    {"accepted", hex("64 02000000 05 01000000"), 100, cluster_packet::ACCEPT},
    {"100 bytes", hex("64 02000000 05 01000000", 100), 100, cluster_packet::WRONG_LENGTH},
    {"102 bytes", hex("64 02000000 05 01000000", 102), 100, cluster_packet::WRONG_LENGTH},
    {"empty", {}, 100, cluster_packet::WRONG_LENGTH},
    {"another cluster", hex("65 02000000 05 01000000"), 100, cluster_packet::FOREIGN_CLUSTER},
    {"id above 255 matches nothing", hex("64 02000000 05 01000000"), 356, cluster_packet::FOREIGN_CLUSTER},
    {"negative id matches nothing", hex("ff 02000000 05 01000000"), -1, cluster_packet::FOREIGN_CLUSTER},
    {"request for line 11", hex("64 02000000 0b 00000000"), 100, cluster_packet::ACCEPT},
    {"request for line 12", hex("64 02000000 0c 00000000"), 100, cluster_packet::BAD_LINE},
    {"reply for line 255", hex("64 03000000 ff 00000000 01"), 100, cluster_packet::BAD_LINE},
    {"report for line 12", hex("64 04000000 0c 03000000 08000000"), 100, cluster_packet::BAD_LINE},
    {"ack for line 200", hex("64 05000000 c8 03000000 08000000"), 100, cluster_packet::BAD_LINE},
    {"full state ignores byte 5", hex("64 00000000 ff"), 100, cluster_packet::ACCEPT},
    {"query ignores byte 5", hex("64 01000000 ff"), 100, cluster_packet::ACCEPT},
    {"unknown opcode is accepted", hex("64 09000000 ff"), 100, cluster_packet::ACCEPT},
};

class packet_filter : public ::testing::TestWithParam<filter_case> {};

// Each case uses its own cluster id, so the same bytes can be accepted for one cluster and foreign
// to another.
TEST_P(packet_filter, verdict) {
    const filter_case& c = GetParam();
    EXPECT_EQ(cluster_packet::check(c.bytes.data(), c.bytes.size(), c.cluster_id), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(table, packet_filter, ::testing::ValuesIn(kFilter), case_name());

}  // namespace
