// One datagram of the cluster protocol: the 101 bytes that clustered units exchange over
// UDP port 9999 to find each other and share the lock and state of their lines.
//
// A cluster_packet is a plain value holding the bytes; it is built by one of the named
// constructors (to send) or by from_bytes() after check() accepted a datagram (received).
// Nothing else ever sees a datagram's raw bytes.
//
// Format. Every datagram is exactly 101 bytes; integers are 32-bit little-endian; bytes
// not named are 0.
//
//   bytes    field
//   0        cluster id (low byte of CONFIG_CLUSTER_ID); other clusters' packets are ignored
//   1..4     opcode
//   5..100   payload, by opcode:
//
//   opcode  name         payload
//   0       full state   for each line i = 0..11: bytes 5+8i..8+8i the sender's lock of the
//                        line (0 free, 1 requesting, 2 held by a peer, 3 held by the sender),
//                        bytes 9+8i..12+8i its state of the line (line state 0..15)
//   1       query        none; answered with a full state
//   2       lock request byte 5 line, bytes 6..9 kind (0 normal, 1 hold transfer, 2 hold drop)
//   3       lock reply   byte 5 line, bytes 6..9 kind (from the request), byte 10 grant (1 / 0)
//   4       state report byte 5 line, bytes 6..9 lock (3 still held, 0 released), 10..13 state
//   5       state ack    bytes 5..13 copied from the state report
//
// Line bytes of 12 or more are refused (there are 12 lines, 0..11).
//
// Worked example: cluster 100 asks for the lock of line 5 to take over a call on hold:
//
//   64 02000000 05 01000000 00...00 (91 zero bytes)
//   |  |        |  kind 1 (hold transfer)
//   |  |        line 5
//   |  opcode 2 (lock request)
//   cluster id 100
//
// and its state report that line 7 is on air (state 8) and still held:
//
//   64 04000000 07 03000000 08000000 00...00 (87 zero bytes)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

class cluster_packet {
public:
    static constexpr size_t kSize = 101;
    static constexpr int kLines = 12;

    enum opcode_t : uint32_t {
        FULL_STATE = 0,
        QUERY = 1,
        LOCK_REQUEST = 2,
        LOCK_REPLY = 3,
        STATE_REPORT = 4,
        STATE_ACK = 5,
    };

    // What the receive filter makes of a datagram.
    enum verdict {
        ACCEPT,
        WRONG_LENGTH,     // not 101 bytes
        FOREIGN_CLUSTER,  // byte 0 is not this unit's cluster id
        BAD_LINE,         // a line byte of 12 or more
    };
    static verdict check(const unsigned char* data, size_t length, int cluster_id);
    // The packet of a datagram that check() accepted.
    static cluster_packet from_bytes(const unsigned char* data);

    // Lock and state of each line, for the full state.
    using line_entry = std::pair<int, int>;
    static cluster_packet full_state(const std::array<line_entry, kLines>& lines);
    static cluster_packet query();
    static cluster_packet lock_request(int line, int kind);
    static cluster_packet lock_reply(int line, int kind, bool grant);
    static cluster_packet state_report(int line, int lock, int state);
    static cluster_packet state_ack(const cluster_packet& report);

    uint32_t opcode() const;
    int line() const { return m_bytes[5]; }
    int kind() const;   // lock request and reply
    bool grant() const { return m_bytes[10] != 0; }
    int lock() const;   // state report
    int state() const;  // state report
    // Full state: the sender's lock and state of line i.
    line_entry entry(int i) const;
    // True when both carry the same line, lock and state (bytes 5..13).
    bool same_report(const cluster_packet& other) const;

    void set_cluster_id(int cluster_id) { m_bytes[0] = static_cast<unsigned char>(cluster_id); }
    const std::array<unsigned char, kSize>& bytes() const { return m_bytes; }

private:
    explicit cluster_packet(uint32_t opcode);
    cluster_packet() = default;
    int get(size_t offset) const;
    void put(size_t offset, int value);

    std::array<unsigned char, kSize> m_bytes{};
};
