#include "gateway/usb_endpoint.h"

#include "base/except.h"
#include "gateway/usb_error_dump.h"
#include "messaging/logger.h"

#include <fcntl.h>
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
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw base::io_errnum("device open failed (" + m_path + ")", errno);
    m_fd = fd;
    return m_fd;
}

void usb_endpoint::read_device() {
    char buf[kReadSize];
    ssize_t n;
    do {
        n = ::read(m_fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    // End of file means the device is gone; passing it on as an empty frame would make
    // the loop see the descriptor readable forever.
    if (n < 0) fail("USB read from device " + m_path + " failed");
    if (n == 0) fail("USB read from device " + m_path + " failed (end of file: the device is gone)");
    process_data(std::string(buf, static_cast<size_t>(n)));
}

void usb_endpoint::write_device(const std::string& bytes) {
    ssize_t n;
    do {
        n = ::write(m_fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(bytes.size())) {
        const int err = n < 0 ? errno : EIO;
        fail(base::io_errnum("write failed", err).what());
    }
}

void usb_endpoint::fail(const std::string& text) {
    g_log << text;
    g_log.flush(ERROR);
    dump_usb_error();
    std::exit(-1);
}
