// TCP sockets of the foundation library.
//
// `socket_address` is a resolved IPv4 host and port. A `sockbuf` owns one
// `socket_stream` (and closes it when deleted); whoever holds the sockbuf owns the link.
// Every socket is created close-on-exec, every send uses MSG_NOSIGNAL, and a listening
// socket sets SO_REUSEADDR. Errors raise `base::io_errnum` with the failed call's errno.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace base {

class socket_address {
public:
    socket_address();
    // Resolves host and port (numeric or by name). The flag is kept for callers that
    // pass it; resolution is always to an IPv4 stream address.
    void set_address(const std::string& host, const std::string& port, bool stream = true);
    const sockaddr_in& raw() const { return m_addr; }
    std::string to_string() const;  // "a.b.c.d:port"

private:
    sockaddr_in m_addr;
};

class socket_stream {
public:
    socket_stream() = default;
    ~socket_stream();
    socket_stream(const socket_stream&) = delete;
    socket_stream& operator=(const socket_stream&) = delete;

    void open(const socket_address& addr);  // makes the socket
    void connect();                         // to the opened address
    void listen(int backlog);               // binds the opened address, then listens
    void accept(socket_stream& into);       // the next incoming connection
    void blocking(bool on);

    // Up to max bytes. Raises at end of stream and on errors; an empty result means
    // nothing was ready on a non-blocking socket.
    std::string recv(size_t max);

    // Sends what the socket takes now and returns how many bytes that was (0 when it
    // would block or was interrupted). Raises on errors.
    size_t send_some(const char* data, size_t size);

    // Sends the whole text, waiting for the socket when it would block.
    void send(const std::string& text, bool whole = true);

    // Peer address as dotted IPv4 text, empty when unknown.
    std::string peer_address() const;

    void close();
    int fd() const { return m_fd; }
    // Takes over an already open descriptor (accepted or made elsewhere).
    void attach(int fd);

private:
    int m_fd = -1;
    socket_address m_addr;
};

class sockbuf {
public:
    explicit sockbuf(size_t buffer_size = 4096) : m_buffer_size(buffer_size) {}
    socket_stream& stream() { return m_stream; }
    int fd() const { return m_stream.fd(); }
    size_t buffer_size() const { return m_buffer_size; }

private:
    size_t m_buffer_size;
    socket_stream m_stream;
};

}  // namespace base
