// xml_bench: what a GUI's line command costs through the whole unit. Starts a real
// hubrik, tarvik and webrin in private namespaces (through the test harness), logs a
// client in on port 8080 and times each change_line_state from the send until its
// line_status document arrives (client -> webrin -> switch -> tarvik -> switch -> webrin
// -> client). In the same run it times a plain TCP echo of the same bytes over loopback,
// so the figures read as a ratio. Not run by CI; needs root or user namespaces.
#include "tests/harness/e2e.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Loops because send may take only part of the bytes; a zero or negative return throws at once,
// and MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
void send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        done += static_cast<size_t>(n);
    }
}

// Documents from webrin, one at a time (each ends in a NUL).
class doc_reader {
public:
    explicit doc_reader(int fd) : m_fd(fd) {}
    // Returns the bytes before the first NUL already buffered and drops them together with that
    // NUL; only when no NUL is buffered does it block in recv, so one read holding several
    // documents serves several calls.
    std::string next() {
        for (;;) {
            const size_t end = m_buf.find('\0');
            if (end != std::string::npos) {
                std::string doc = m_buf.substr(0, end);
                m_buf.erase(0, end + 1);
                return doc;
            }
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            // End of stream or a read error ends the bench with an exception rather than returning
            // a partial document.
            if (n <= 0) throw std::runtime_error("webrin closed the connection");
            m_buf.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buf;
};

// TCP_NODELAY sends each small document at once, so Nagle's coalescing delay does not enter the
// measured times.
int tcp_client(int port) {
    const int fd = e2e::connect_loopback(port);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

struct percentiles {
    double p50_us;
    double p99_us;
};

// Sorts its own copy; with 5000 samples p50 is element 2500 and p99 element 4950, and the min
// keeps the p99 index inside the vector even for tiny counts.
percentiles summary(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Every document on the webrin link ends in this byte, both the commands sent and the documents
// doc_reader splits.
const std::string kNul(1, '\0');

// Even i asks for busy and odd i for unbusy, so each command requests the opposite state of the
// one before.
std::string command(size_t i) {
    return std::string("<change_line_state line_id=\"3\" command=\"") + (i % 2 == 0 ? "busy" : "unbusy") + "\"/>" +
           kNul;
}

bool is_line_3_status(const std::string& doc) {
    // rfind from position 0 is a starts-with test on the element name; the line id may sit
    // anywhere in the document.
    return doc.rfind("<line_status ", 0) == 0 && doc.find("line_id=\"3\"") != std::string::npos;
}

percentiles through_webrin(size_t count) {
    const int fd = tcp_client(8080);
    doc_reader in(fd);
    send_all(fd, "<login username=\"bench\" id=\"bench\"/>" + kNul);
    // Any documents that arrive before the login reply are read and skipped.
    while (in.next().rfind("<login ", 0) != 0) {
    }
    // Line 3's state first (in the replay, or once the line logic has placed its lines),
    // so that no timed command waits for the line logic's start-up.
    while (!is_line_3_status(in.next())) {
    }
    std::vector<double> us;
    for (size_t i = 0; i < count; ++i) {
        const std::string bytes = command(i);
        const auto t0 = clock_type::now();
        send_all(fd, bytes);
        while (!is_line_3_status(in.next())) {
        }
        us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    ::close(fd);
    return summary(us);
}

percentiles through_echo(size_t count) {
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname writes back
    // into a for the client to connect to.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        throw std::runtime_error("echo listener");
    }
    // The echo thread serves exactly one connection and writes back whatever arrives until the
    // client closes it.
    std::thread echo([listener] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[65536];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) send_all(fd, std::string(buf, static_cast<size_t>(n)));
        ::close(fd);
    });
    const int fd = tcp_client(ntohs(a.sin_port));
    std::vector<double> us;
    char buf[4096];
    for (size_t i = 0; i < count; ++i) {
        const std::string bytes = command(i);
        const auto t0 = clock_type::now();
        send_all(fd, bytes);
        // Only the byte count is checked: the reply is complete once as many bytes as were sent
        // have come back, however recv splits them.
        for (size_t got = 0; got < bytes.size();) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) throw std::runtime_error("echo closed");
            got += static_cast<size_t>(n);
        }
        us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    ::close(fd);
    // The client socket is closed first so the echo thread's recv returns 0 and its loop ends;
    // joining before that close would block for good.
    echo.join();
    ::close(listener);
    return summary(us);
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 5000;
    if (argc > 1) count = std::strtoul(argv[1], nullptr, 10);
    // At least two samples, so summary always has an element to index; a non-numeric argument
    // parses as 0 and is raised to 2 here.
    if (count < 2) count = 2;
    // Line buffering shows each result line as soon as it is printed, also when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        e2e::enter_private_namespaces();
        e2e::temp_dir tmp;
        // /mnt and /var are mounted over with directories under tmp for the run, and on the normal
        // path both mounts are detached before main returns.
        std::filesystem::create_directories(tmp.file("mnt"));
        e2e::bind_over(tmp.file("mnt"), "/mnt");
        e2e::overlay_over("/var", tmp.file("var"));
        std::filesystem::create_directories("/var/cfg");
        std::filesystem::create_directories(tmp.file("bin"));
        // The switch's PATH is the bin directory created just above, which is still empty at this
        // point.
        auto hub = e2e::start_switch(tmp.file("hubrik.err"), {}, {{"PATH", tmp.file("bin")}});
        auto tarvik = e2e::start_module("tarvik", tmp.file("tarvik.err"));
        auto webrin = e2e::start_module("webrin", tmp.file("webrin.err"));
        // Timing starts only after the switch log shows both modules registered and port 8080
        // accepts connections; otherwise the switch and webrin logs go into the error.
        if (!hub->wait_stderr("Registering module Logic #0 Room -1") ||
            !hub->wait_stderr("Registering module XML Interface #0 Room -1") ||
            !e2e::wait_listening(8080)) {
            throw std::runtime_error("the unit did not start:\n" + hub->stderr_text() + webrin->stderr_text());
        }
        std::printf("line command round trip, change_line_state busy/unbusy on line 3 (%zu bytes), %zu round trips\n",
                    command(0).size(), count);
        const percentiles unit = through_webrin(count);
        const percentiles echo = through_echo(count);
        std::printf("  client -> webrin -> tarvik -> line_status : p50 %8.1f us   p99 %8.1f us\n", unit.p50_us,
                    unit.p99_us);
        std::printf("  plain TCP echo of the same bytes         : p50 %8.1f us   p99 %8.1f us\n", echo.p50_us,
                    echo.p99_us);
        std::printf("  unit / echo                              : p50 %8.2fx     p99 %8.2fx\n",
                    unit.p50_us / echo.p50_us, unit.p99_us / echo.p99_us);
        // Released in the reverse of the order they were started.
        webrin.reset();
        tarvik.reset();
        hub.reset();
        ::umount2("/var", MNT_DETACH);
        ::umount2("/mnt", MNT_DETACH);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xml_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
