// A device endpoint: one character device of the hardware gateway, opened read-write and
// non-blocking, and watched by the gateway's loop. One read() is one frame from the
// device; each command goes out with one write(). A read that finds nothing (or is
// interrupted) just returns to the loop. A write that finds the device full waits for
// room, at most write_wait, since a frame must go out whole. A failed or short write, a
// failed read and end of file (the device went away) are fatal: the endpoint writes the
// diagnostic dump and the process ends with status 255, since nothing can be trusted
// about the device afterwards.
//
// The gateway's module owns its endpoints; an endpoint closes its descriptor when it is
// destroyed. It sends on the bus through its owner, a router that outlives it.
#pragma once

#include <chrono>
#include <string>

class ipc;

class usb_endpoint {
public:
    usb_endpoint(std::string path, ipc& owner);
    virtual ~usb_endpoint();
    usb_endpoint(const usb_endpoint&) = delete;
    usb_endpoint& operator=(const usb_endpoint&) = delete;

    // Handles the bytes of one read.
    virtual void process_data(const std::string& bytes) = 0;

    // Opens the device (once) and returns its descriptor. Raises base::io_errnum with
    // "device open failed (<path>)" when it cannot be opened.
    int open_device();
    // One read of at most 2048 bytes, handed to process_data(); nothing when none is there.
    void read_device();
    // One write of the whole buffer.
    void write_device(const std::string& bytes);

    int descriptor() const { return m_fd; }

    static constexpr size_t kReadSize = 2048;
    // How long a full device may take to accept a frame.
    std::chrono::milliseconds write_wait{1000};

protected:
    ipc& owner() { return m_owner; }

private:
    // False (errno set) when the deadline passes or the wait fails.
    bool wait_writable(std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void fail(const std::string& text);

    std::string m_path;
    int m_fd = -1;
    ipc& m_owner;
};
