// What the gateway's unit tests share: a router that keeps what the endpoints send
// instead of sending it, and a pty whose slave stands in for a device, in raw mode, so
// that the bytes an endpoint writes can be read back from the master and frames can be
// sent to it.
#pragma once

#include "gateway/usb_telco.h"
#include "messaging/catalogue.h"
#include "messaging/ipc.h"
#include "messaging/logger.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gateway_test {

// Keeps copies of the line statuses, DIP switches and surface replies it is given.
class recording_bus : public ipc {
public:
    recording_bus() : ipc(address(MODULE_USB, 0, -1), 5000) {}

    bool send(message* m) override {
        if (auto* s = dynamic_cast<msg_usb_line_status*>(m)) lines.push_back(*s);
        if (auto* d = dynamic_cast<msg_usb_dipswitch*>(m)) dips.push_back(*d);
        if (auto* r = dynamic_cast<msg_usb_recv_packet*>(m)) replies.push_back(*r);
        if (auto* l = dynamic_cast<msg_log_msg*>(m)) logs.push_back(l->text);
        return true;
    }
    void clear() {
        lines.clear();
        dips.clear();
        replies.clear();
        logs.clear();
    }

    std::vector<msg_usb_line_status> lines;
    std::vector<msg_usb_dipswitch> dips;
    std::vector<msg_usb_recv_packet> replies;
    std::vector<std::string> logs;
};

class pty {
public:
    pty() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) throw std::runtime_error("no pty");
        termios t;
        ::tcgetattr(m_master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_master, TCSANOW, &t);
        m_slave = ::ptsname(m_master);
    }
    ~pty() { ::close(m_master); }
    const std::string& slave() const { return m_slave; }

    // Bytes for the slave's reader, in one write: a device sends each frame whole.
    void send(const std::string& bytes) {
        if (::write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("short write to the pty");
    }
    // Everything written to the slave so far.
    std::string drain() {
        std::string out;
        char buf[4096];
        pollfd p{m_master, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int m_master = -1;
    std::string m_slave;
};

// The telephone-interface commands in bytes written to the device, each as "byte=value"
// in hex for its marked bytes ("1=80,14=80").
inline std::vector<std::string> commands_of(const std::string& bytes) {
    std::vector<std::string> out;
    for (size_t at = 0; at + usb_telco::kCommandSize <= bytes.size(); at += usb_telco::kCommandSize) {
        std::string marked;
        for (size_t i = 0; i < usb_telco::kCommandSize; ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[at + i]);
            if (c == 0) continue;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%s%zu=%02x", marked.empty() ? "" : ",", i, c);
            marked += buf;
        }
        out.push_back(marked);
    }
    return out;
}

// The log limiter on a clock the test moves, while the object lives; then on the
// monotonic clock again.
class log_limit_clock {
public:
    log_limit_clock() { g_log.set_limit_clock([this] { return now_ms; }); }
    ~log_limit_clock() { g_log.reset_limit_clock(); }
    log_limit_clock(const log_limit_clock&) = delete;
    log_limit_clock& operator=(const log_limit_clock&) = delete;

    int64_t now_ms = 0;
};

}  // namespace gateway_test
