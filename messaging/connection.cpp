#include "messaging/connection.h"

#include "base/bytes.h"
#include "base/except.h"
#include "messaging/catalogue.h"
#include "messaging/logger.h"
#include "messaging/message.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace {

constexpr size_t kHeaderSize = 8;

void put_u32(std::string& out, uint32_t v) {
    unsigned char bytes[4];
    base::put_le32(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

uint32_t get_u32(const std::string& in, size_t at) {
    return base::get_le32(reinterpret_cast<const unsigned char*>(in.data() + at));
}

}  // namespace

std::string encode_message(const message& m) {
    std::ostringstream os;
    os.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    base::oarchive_def ar(os);
    ar << &m;
    return os.str();
}

message* decode_message(const std::string& payload) {
    std::istringstream is(payload);
    base::iarchive_def ar(is);
    base::loadable* obj = nullptr;
    ar >> obj;
    message* m = dynamic_cast<message*>(obj);
    if (m == nullptr) {
        delete obj;
        throw std::bad_cast();
    }
    return m;
}

connection::connection(base::sockbuf* sock) : m_sock(sock) {
    const int one = 1;
    ::setsockopt(m_sock->fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

connection::~connection() = default;

void connection::send(const message& m, bool new_sequence) {
    const std::string payload = encode_message(m);
    if (new_sequence) ++m_sequence;
    append_frame(m_sequence, payload);
}

void connection::send_payload(const std::string& payload) { append_frame(++m_sequence, payload); }

void connection::append_frame(uint32_t sequence, const std::string& payload) {
    // A frame longer than the limit would make the peer drop the whole link.
    if (m_send.size() > kBufferLimit || payload.size() + kHeaderSize > kBufferLimit) {
        // Standard error only: a log line on the bus would go to the link that is full.
        g_log.write_error_limited("bus send buffer full", "MESSAGE SEND BUFFER FULL!");
        return;
    }
    put_u32(m_send, static_cast<uint32_t>(payload.size() + kHeaderSize));
    put_u32(m_send, sequence);
    m_send += payload;
}

void connection::flush() {
    base::lock_guard hold(m_mutex);
    while (!m_send.empty()) {
        const size_t sent = m_sock->stream().send_some(m_send.data(), m_send.size());
        if (sent == 0) break;  // the socket is full: the loop finishes the rest when it is writable
        m_send.erase(0, sent);
    }
}

void connection::receive() {
    base::lock_guard hold(m_mutex);
    if (m_recv.size() > kBufferLimit) {
        g_log.write_error_limited("bus receive buffer full", "MESSAGE RECV BUFFER FULL!");
        return;
    }
    m_recv += m_sock->stream().recv(kReadSize);
}

bool connection::extract_frame(std::string& payload, uint32_t& sequence) {
    if (m_recv.size() < 4) return false;
    const uint32_t length = get_u32(m_recv, 0);
    if (length < kHeaderSize) throw base::except("broken frame: length " + std::to_string(length));
    // receive() stops reading once the buffer holds more than kBufferLimit bytes, so a
    // longer frame might never complete: the link would stay readable and make no progress.
    if (length > kBufferLimit) throw base::except("broken frame: length " + std::to_string(length) + " over the limit");
    if (length > m_recv.size()) return false;
    sequence = get_u32(m_recv, 4);
    payload.assign(m_recv, kHeaderSize, length - kHeaderSize);
    m_recv.erase(0, length);
    return true;
}

message* connection::next_message() {
    std::string payload;
    uint32_t sequence;
    while (extract_frame(payload, sequence)) {
        message* m = decode_message(payload);
        if (dynamic_cast<msg_ack*>(m) != nullptr) {
            delete m;
            continue;
        }
        return m;
    }
    return nullptr;
}
