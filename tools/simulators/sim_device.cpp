/*
 * Creates and tears down the pty pair behind a simulator device and moves frames across its
 * master. open() always closes first, so it doubles as a replug; write_frame and read_available
 * act only while the master is open, giving an error or an empty string otherwise.
 */
#include "tools/simulators/sim_device.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

sim_device::sim_device(std::string link_path) : m_link(std::move(link_path)) {}

sim_device::~sim_device() { close(); }

void sim_device::open() {
    close();
    // Non-blocking, so the loop in read_available ends with EAGAIN once the master is drained
    // instead of waiting.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        throw std::runtime_error(std::string("cannot make a pty: ") + std::strerror(errno));
    }
    termios t;
    ::tcgetattr(m_master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_master, TCSANOW, &t);
    m_slave_path = ::ptsname(m_master);
    m_slave = ::open(m_slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) throw std::runtime_error("cannot open " + m_slave_path + ": " + std::strerror(errno));
    if (!m_link.empty()) {
        // The symlink is made under a .new name and renamed over the link, so the link path never
        // lacks a target mid-swap.
        const std::string temp = m_link + ".new";
        ::unlink(temp.c_str());
        if (::symlink(m_slave_path.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), m_link.c_str()) != 0) {
            throw std::runtime_error("cannot link " + m_link + ": " + std::strerror(errno));
        }
    }
}

void sim_device::close() {
    // The link goes first: a pty's name is soon given to another pty, and a daemon that
    // opened the stale link would talk to a stranger's terminal.
    if (m_master != -1 && !m_link.empty()) ::unlink(m_link.c_str());
    if (m_slave != -1) ::close(m_slave);
    if (m_master != -1) ::close(m_master);
    m_slave = m_master = -1;
}

bool sim_device::write_frame(const std::string& bytes, std::string& error) {
    if (m_master == -1) {
        error = "the device is closed";
        return false;
    }
    ::tcflush(m_slave, TCIFLUSH);
    const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    error = n < 0 ? std::strerror(errno) : "short write of " + std::to_string(n) + " bytes";
    return false;
}

std::string sim_device::read_available() {
    std::string out;
    if (m_master == -1) return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}
