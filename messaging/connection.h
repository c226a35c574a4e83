// A connection is one framed TCP link to the switch (or, inside the switch, to one
// module). It owns its socket; the router owns the connection and deletes it when the
// link drops. Frames are appended to the send buffer first and reach the socket on
// flush(), which writes what the socket takes and keeps exactly the unsent rest for the
// next time the loop finds the socket writable.
//
// Frame on the wire (integers little-endian):
//
//   offset  size        field
//   0       4           length of the whole frame, this 8-byte header included
//   4       4           sequence number: 1 for the first frame on a link, then +1
//   8       length - 8  the message as the archive writes it: class name, then members
//
// Example: a msg_switch_resync from "Logic #0 Room -1" with ttl 4 is a 61-byte frame:
//   3d 00 00 00  01 00 00 00                      length 61, sequence 1
//   11 00 00 00  "msg_switch_resync"              class name: u32 length 17, the bytes
//   04 00 00 00 00 00 00 00                       ttl 4 (u64)
//   06 00 00 00 00 00 00 00                       source type 6 (u64)
//   00 00 00 00 00 00 00 00                       source number 0 (u64)
//   ff ff ff ff ff ff ff ff                       source room -1 (i64)
//
// A length under 8 breaks the link, and so does a length over the receive limit, since
// such a frame could never be completed. Received acknowledgements (msg_ack) are
// deleted here and never reach a handler.
#pragma once

#include "base/mutex.h"
#include "base/socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class message;

class connection {
public:
    // Buffers longer than this take no more data.
    static constexpr size_t kBufferLimit = 0xFFFFF;
    static constexpr size_t kReadSize = 9000;

    // Takes ownership of a connected socket and turns off Nagle's algorithm.
    explicit connection(base::sockbuf* sock);
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Appends a frame for the message to the send buffer; the message is not consumed.
    void send(const message& m, bool new_sequence = true);
    // Appends a frame for an already encoded message under the next sequence number.
    void send_payload(const std::string& payload);
    // Appends one frame; a full send buffer, or a frame longer than the peer's receive
    // limit, drops it with a line on standard error (at most one a second).
    void append_frame(uint32_t sequence, const std::string& payload);
    // Writes as much of the send buffer as the socket takes now. Raises on socket errors.
    void flush();
    bool wants_write() const { return !m_send.empty(); }
    size_t pending_send() const { return m_send.size(); }

    // One read of the socket into the receive buffer; a full buffer reads nothing, with a
    // line on standard error (at most one a second). Raises at end of stream or on errors.
    void receive();
    // The next message made from the receive buffer, or null when no whole frame is left.
    // The caller owns it. An unregistered class raises base::bad_class after its frame has
    // been taken off, so the caller may go on with the next one; other damage raises
    // base::except and the link should be dropped.
    message* next_message();
    // Cuts the first whole frame off the receive buffer; false when none is complete.
    bool extract_frame(std::string& payload, uint32_t& sequence);

    int fd() const { return m_sock->fd(); }
    base::socket_stream& stream() { return m_sock->stream(); }

    // Appends raw bytes as if they had been read (tests, and links fed from elsewhere).
    void feed(const std::string& bytes) { m_recv += bytes; }

private:
    std::unique_ptr<base::sockbuf> m_sock;
    std::string m_send;
    std::string m_recv;
    base::mutex m_mutex;
    uint32_t m_sequence = 0;
};

// The payload of a frame for a message: what the archive writes for it.
std::string encode_message(const message& m);
// A new message from a payload; raises as next_message() does.
message* decode_message(const std::string& payload);
