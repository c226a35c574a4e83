/*
 * Wraps the POSIX TCP calls for IPv4 only. socket_address resolves a host and port into a
 * sockaddr_in, and socket_stream owns one descriptor, which open creates for that address and
 * which is then either connected or bound and put to listen. accept hands each new descriptor to
 * another stream through attach, which first closes whatever that stream held. Interrupted calls
 * are retried in connect, accept and recv, while send_some reports them as zero bytes so that send
 * waits and tries again.
 */
#include "base/socket.h"

#include "base/except.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

socket_address::socket_address() { std::memset(&m_addr, 0, sizeof m_addr); }

void socket_address::set_address(const std::string& host, const std::string& port, bool) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first result is used. With AF_INET in the hints its ai_addr is a sockaddr_in, so
    // copying sizeof m_addr bytes stays within it.
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        throw except("cannot resolve " + host + ":" + port, gai_strerror(rc));
    }
    std::memcpy(&m_addr, found->ai_addr, sizeof m_addr);
    freeaddrinfo(found);
}

std::string socket_address::to_string() const {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &m_addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(m_addr.sin_port));
}

socket_stream::~socket_stream() { close(); }

void socket_stream::open(const socket_address& addr) {
    // Opening again closes the previous descriptor first, so a stream holds at most one.
    close();
    m_addr = addr;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) throw io_errnum("socket", errno);
}

void socket_stream::connect() {
    const sockaddr_in& a = m_addr.raw();
    // A call cut short by a signal is made again; any other failure raises, with the address as
    // text.
    while (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINTR) throw io_errnum("connect to " + m_addr.to_string(), errno);
    }
}

void socket_stream::listen(int backlog) {
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in& a = m_addr.raw();
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        throw io_errnum("bind " + m_addr.to_string(), errno);
    }
    if (::listen(m_fd, backlog) != 0) throw io_errnum("listen " + m_addr.to_string(), errno);
}

void socket_stream::accept(socket_stream& into) {
    int fd;
    do {
        fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw io_errnum("accept", errno);
    // The accepted descriptor is already close-on-exec, and no peer address is stored in the
    // target stream.
    into.attach(fd);
}

void socket_stream::attach(int fd) {
    close();
    m_fd = fd;
}

void socket_stream::blocking(bool on) {
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0) throw io_errnum("fcntl", errno);
    // on=true clears O_NONBLOCK and on=false sets it. All other status flags are kept as they were
    // read.
    const int wanted = on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (::fcntl(m_fd, F_SETFL, wanted) != 0) throw io_errnum("fcntl", errno);
}

std::string socket_stream::recv(size_t max) {
    std::string data(max, '\0');
    ssize_t n;
    do {
        n = ::recv(m_fd, &data[0], max, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // An empty result comes only from a non-blocking socket that has nothing ready. A read of
        // zero bytes raises instead, so an empty string never means end of stream.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::string();
        throw io_errnum("recv", errno);
    }
    if (n == 0) throw except("connection closed by peer");
    // The buffer is shrunk to what arrived: with max 4096 and a 10-byte read, the result has
    // length 10.
    data.resize(static_cast<size_t>(n));
    return data;
}

size_t socket_stream::send_some(const char* data, size_t size) {
    if (size == 0) return 0;
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE rather than raise SIGPIPE.
    const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        throw io_errnum("send", errno);
    }
    return static_cast<size_t>(n);
}

void socket_stream::send(const std::string& text, bool) {
    size_t done = 0;
    while (done < text.size()) {
        const size_t n = send_some(text.data() + done, text.size() - done);
        done += n;
        // When nothing was taken, the loop waits up to a second for POLLOUT, ignores the poll
        // result and tries again. It ends only when every byte is sent or send_some raises.
        if (n == 0) {
            pollfd p = {m_fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
    }
}

std::string socket_stream::peer_address() const {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) {
        return std::string();
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

void socket_stream::close() {
    // Safe to call repeatedly: after the first call the descriptor is -1 and nothing more is
    // closed.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace base
