/*
 * Builds and reads the fixed 101-byte cluster datagram. check() screens a received buffer by
 * length, cluster id and line byte before from_bytes() copies it. Each named builder starts from
 * zeroed bytes with the opcode at 1..4 and fills its payload through put(). The accessors read the
 * same offsets back through get(). Byte 0 stays zero here; the sender sets it with
 * set_cluster_id().
 */
#include "logic/cluster_packet.h"

#include "base/bytes.h"

#include <algorithm>

cluster_packet::verdict cluster_packet::check(const unsigned char* data, size_t length, int cluster_id) {
    if (length != kSize) return WRONG_LENGTH;
    // The whole id is compared: an id outside 0..255 accepts no packet.
    if (static_cast<int>(data[0]) != cluster_id) return FOREIGN_CLUSTER;
    const uint32_t op = base::get_le32(data + 1);
    const bool has_line = op == LOCK_REQUEST || op == LOCK_REPLY || op == STATE_REPORT || op == STATE_ACK;
    if (has_line && data[5] >= kLines) return BAD_LINE;
    return ACCEPT;
}

cluster_packet cluster_packet::from_bytes(const unsigned char* data) {
    cluster_packet p;
    std::copy(data, data + kSize, p.m_bytes.begin());
    return p;
}

cluster_packet::cluster_packet(uint32_t opcode) { base::put_le32(&m_bytes[1], opcode); }

int cluster_packet::get(size_t offset) const { return static_cast<int>(base::get_le32(&m_bytes[offset])); }

void cluster_packet::put(size_t offset, int value) { base::put_le32(&m_bytes[offset], static_cast<uint32_t>(value)); }

cluster_packet cluster_packet::full_state(const std::array<line_entry, kLines>& lines) {
    cluster_packet p(FULL_STATE);
    for (int i = 0; i < kLines; ++i) {
        p.put(5 + 8 * i, lines[i].first);
        p.put(9 + 8 * i, lines[i].second);
    }
    return p;
}

cluster_packet cluster_packet::query() { return cluster_packet(QUERY); }

cluster_packet cluster_packet::lock_request(int line, int kind) {
    cluster_packet p(LOCK_REQUEST);
    p.m_bytes[5] = static_cast<unsigned char>(line);
    p.put(6, kind);
    return p;
}

cluster_packet cluster_packet::lock_reply(int line, int kind, bool grant) {
    cluster_packet p(LOCK_REPLY);
    p.m_bytes[5] = static_cast<unsigned char>(line);
    p.put(6, kind);
    p.m_bytes[10] = grant ? 1 : 0;
    return p;
}

cluster_packet cluster_packet::state_report(int line, int lock, int state) {
    cluster_packet p(STATE_REPORT);
    p.m_bytes[5] = static_cast<unsigned char>(line);
    p.put(6, lock);
    p.put(10, state);
    return p;
}

cluster_packet cluster_packet::state_ack(const cluster_packet& report) {
    cluster_packet p(STATE_ACK);
    // Bytes 5..13 hold the report's line, lock and state, so same_report() can match this ack to
    // the report it answers.
    std::copy(report.m_bytes.begin() + 5, report.m_bytes.begin() + 14, p.m_bytes.begin() + 5);
    return p;
}

uint32_t cluster_packet::opcode() const { return base::get_le32(&m_bytes[1]); }
int cluster_packet::kind() const { return get(6); }
int cluster_packet::lock() const { return get(6); }
int cluster_packet::state() const { return get(10); }

cluster_packet::line_entry cluster_packet::entry(int i) const { return {get(5 + 8 * i), get(9 + 8 * i)}; }

bool cluster_packet::same_report(const cluster_packet& other) const {
    return std::equal(m_bytes.begin() + 5, m_bytes.begin() + 14, other.m_bytes.begin() + 5);
}
