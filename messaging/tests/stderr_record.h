// How a test sees that a line leaves in one write(): standard error is put on a datagram
// socket while the action runs, and such a socket keeps each write() as one record.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

// The first write() to standard error that `act` makes; empty when it wrote nothing (or
// the socket could not be made).
inline std::string first_stderr_record(const std::function<void()>& act) {
    int sp[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sp) != 0) return "";
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(sp[0], STDERR_FILENO);
    act();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    char record[256];
    const ssize_t n = ::recv(sp[1], record, sizeof record, MSG_DONTWAIT);
    ::close(sp[0]);
    ::close(sp[1]);
    return n > 0 ? std::string(record, static_cast<size_t>(n)) : "";
}
