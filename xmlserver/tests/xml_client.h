// A client of webrin as the GUI is one: a TCP connection to port 8080 that sends XML
// documents each followed by one NUL byte and reads the NUL-terminated frames the server
// sends back. It may bind its own end to another loopback address first (127.0.0.2), so
// that the server sees a remote peer. Single-threaded; every read waits with a time-out.
#pragma once

#include "tests/harness/e2e.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

class xml_client {
public:
    using clock = std::chrono::steady_clock;

    // Connects to 127.0.0.1:port from the given local address ("" lets the kernel choose,
    // which gives 127.0.0.1).
    explicit xml_client(const std::string& from = "", int port = 8080) {
        m_fd = connect_loopback(port, from.empty() ? nullptr : from.c_str());
    }
    ~xml_client() {
        if (m_fd >= 0) ::close(m_fd);
    }
    xml_client(const xml_client&) = delete;
    xml_client& operator=(const xml_client&) = delete;

    int fd() const { return m_fd; }

    // One document, then the NUL.
    bool send(const std::string& document) { return send_raw(document + std::string(1, '\0')); }
    // Bytes as given. False once the server has closed the connection.
    bool send_raw(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The next frame (the bytes before its NUL), or nothing when none comes in time or
    // the connection has ended. Frames that `skip` matches are set aside in skipped().
    std::optional<std::string> next(std::chrono::milliseconds timeout = kWait) {
        const auto end = clock::now() + timeout;
        for (;;) {
            while (!m_frames.empty()) {
                std::string f = std::move(m_frames.front());
                m_frames.pop_front();
                if (m_skip && m_skip(f)) {
                    m_skipped.push_back(std::move(f));
                    continue;
                }
                return f;
            }
            if (m_closed) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
            if (left.count() <= 0) return std::nullopt;
            fill(static_cast<int>(left.count()));
        }
    }

    // Frames up to and including the first that `last` matches; nothing when it does
    // not come in time.
    std::optional<std::vector<std::string>> until(const std::function<bool(const std::string&)>& last,
                                                  std::chrono::milliseconds timeout = kWait) {
        std::vector<std::string> taken;
        const auto end = clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
            auto f = next(left.count() > 0 ? left : std::chrono::milliseconds(0));
            if (!f) {
                m_unmatched = std::move(taken);
                return std::nullopt;
            }
            taken.push_back(*f);
            if (last(*f)) return taken;
        }
    }

    // What the last until() that timed out had taken.
    const std::vector<std::string>& unmatched() const { return m_unmatched; }

    // True once the server has ended the connection (frames before the end are read).
    bool wait_closed(std::chrono::milliseconds timeout = kWait) {
        const auto end = clock::now() + timeout;
        while (!m_closed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
            if (left.count() <= 0) return false;
            fill(static_cast<int>(left.count()));
        }
        return true;
    }
    bool closed() const { return m_closed; }

    // Frames for which skip holds are not returned by next() but kept aside.
    void set_skip(std::function<bool(const std::string&)> skip) { m_skip = std::move(skip); }
    const std::vector<std::string>& skipped() const { return m_skipped; }
    // Bytes received after the last NUL.
    const std::string& partial() const { return m_partial; }

    // Ends the connection with a reset instead of an orderly close.
    void reset() {
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(m_fd);
        m_fd = -1;
        m_closed = true;
    }

private:
    // Waits up to timeout_ms for bytes and splits what came into frames.
    void fill(int timeout_ms) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout_ms);
        if (r <= 0) return;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            m_closed = true;
            return;
        }
        m_partial.append(buf, static_cast<size_t>(n));
        size_t at;
        while ((at = m_partial.find('\0')) != std::string::npos) {
            m_frames.push_back(m_partial.substr(0, at));
            m_partial.erase(0, at + 1);
        }
    }

    int m_fd = -1;
    bool m_closed = false;
    std::string m_partial;
    std::deque<std::string> m_frames;
    std::function<bool(const std::string&)> m_skip;
    std::vector<std::string> m_skipped;
    std::vector<std::string> m_unmatched;
};

}  // namespace e2e
