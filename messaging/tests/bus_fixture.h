// Small helpers for the bus tests: socket pairs wrapped as sockbufs and frames built by
// hand.
#pragma once

#include "base/socket.h"
#include "messaging/connection.h"
#include "messaging/message.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

inline std::pair<base::sockbuf*, base::sockbuf*> socket_pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {nullptr, nullptr};
    auto* a = new base::sockbuf(4096);
    auto* b = new base::sockbuf(4096);
    a->stream().attach(fds[0]);
    b->stream().attach(fds[1]);
    return {a, b};
}

inline std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string frame(const std::string& payload, uint32_t sequence = 1) {
    return le32(static_cast<uint32_t>(payload.size() + 8)) + le32(sequence) + payload;
}

inline std::string frame_of(const message& m, uint32_t sequence = 1) { return frame(encode_message(m), sequence); }

inline bool readable(int fd, int timeout_ms = 1000) {
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
}

// Makes the stream listen on a free loopback port and returns that port as text.
inline std::string listen_on_loopback(base::socket_stream& s, int backlog = 4) {
    base::socket_address any;
    any.set_address("127.0.0.1", "0");
    s.open(any);
    s.listen(backlog);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&bound), &len);
    return std::to_string(ntohs(bound.sin_port));
}
