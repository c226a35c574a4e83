#include "gateway/usb_endpoint.h"

#include "base/except.h"
#include "gateway/usb_error_dump.h"
#include "messaging/logger.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

usb_endpoint::usb_endpoint(std::string path, ipc& owner) : m_path(std::move(path)), m_owner(owner) {}

usb_endpoint::~usb_endpoint() {
    if (m_fd != -1) ::close(m_fd);
}

int usb_endpoint::open_device() {
    if (m_fd != -1) return m_fd;
    // Close-on-exec: the dump runs shell commands, and no child should keep the device.
    // Non-blocking: a read the loop was woken for may find nothing (another reader took
    // the bytes), and a blocked read would keep the process from ever seeing SIGTERM.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw base::io_errnum("device open failed (" + m_path + ")", errno);
    m_fd = fd;
    return m_fd;
}

void usb_endpoint::read_device() {
    char buf[kReadSize];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    // Nothing there after all, or a signal: back to the loop, which sees SIGTERM.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // End of file means the device is gone; passing it on as an empty frame would make
    // the loop see the descriptor readable forever.
    if (n < 0) fail("USB read from device " + m_path + " failed");
    if (n == 0) fail("USB read from device " + m_path + " failed (end of file: the device is gone)");
    process_data(std::string(buf, static_cast<size_t>(n)));
}

void usb_endpoint::write_device(const std::string& bytes) {
    // The device takes one frame per write, so a frame is never split: a full device is
    // given a little time to take the whole of it, and one that stays full is as broken
    // as one that refuses it.
    const auto deadline = std::chrono::steady_clock::now() + write_wait;
    ssize_t n;
    for (;;) {
        n = ::write(m_fd, bytes.data(), bytes.size());
        if (n >= 0) break;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_writable(deadline)) break;
    }
    if (n != static_cast<ssize_t>(bytes.size())) {
        const int err = n < 0 ? errno : EIO;
        fail(base::io_errnum("write failed", err).what());
    }
}

bool usb_endpoint::wait_writable(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = EAGAIN;
            return false;
        }
        pollfd p{m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // Error and hang-up count too: the write that follows reports them.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

void usb_endpoint::fail(const std::string& text) {
    g_log << text;
    g_log.flush(ERROR);
    dump_usb_error();
    std::exit(-1);
}
