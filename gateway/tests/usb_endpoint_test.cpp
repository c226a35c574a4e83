// The device endpoint on a pty: a read the loop was woken for that finds nothing returns to
// the loop, and a frame for a full device waits for room and goes out whole.
#include "gateway/tests/gateway_fixture.h"
#include "gateway/usb_endpoint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace gateway_test;

class recording_endpoint : public usb_endpoint {
public:
    using usb_endpoint::usb_endpoint;
    void process_data(const std::string& bytes) override { reads.push_back(bytes); }
    std::vector<std::string> reads;
};

TEST(UsbEndpoint, ReadWithNothingThereReturnsToTheLoop) {
    recording_bus bus;
    pty device;
    recording_endpoint endpoint(device.slave(), bus);
    const int fd = endpoint.open_device();
    // A blocking descriptor would hang the read below instead of failing the test.
    ASSERT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    endpoint.read_device();
    EXPECT_TRUE(endpoint.reads.empty());
}

// The state letter of a thread of this process ('S' while it sleeps in a wait).
char thread_state(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

TEST(UsbEndpoint, FrameForAFullDeviceWaitsForRoom) {
    recording_bus bus;
    pty device;
    recording_endpoint endpoint(device.slave(), bus);
    endpoint.open_device();
    endpoint.write_wait = std::chrono::milliseconds(60000);

    // Fill what the device holds, a byte at a time, so that no room at all is left.
    const int filler = ::open(device.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    size_t filled = 0;
    while (::write(filler, "x", 1) == 1) ++filled;
    ASSERT_EQ(errno, EAGAIN);
    ::close(filler);

    const std::string frame("\x00\x00\x86\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 15);
    std::atomic<pid_t> writer{0};
    std::thread t([&] {
        writer = static_cast<pid_t>(::syscall(SYS_gettid));
        endpoint.write_device(frame);
    });
    // Once the writer sleeps it waits for room; the device then takes everything.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(60000);
    while ((writer == 0 || thread_state(writer) != 'S') && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string out;
    while (out.size() < filled + frame.size() && std::chrono::steady_clock::now() < deadline) {
        out += device.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    ASSERT_EQ(out.size(), filled + frame.size());
    EXPECT_EQ(out.substr(filled), frame);
}

}  // namespace
