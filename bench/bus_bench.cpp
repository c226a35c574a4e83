// bus_bench: what the switch costs. Starts a real hubrik on loopback and measures, with
// bus frames made by the messaging library:
//   - info throughput from one publisher to 1, 4 and 16 subscribers (msg_switch_resync,
//     a 61-byte frame), with the switch's CPU time per delivery;
//   - the round trip of a request (msg_log_level) from one client to another and back
//     through the switch, as p50 and p99;
//   - the same round trip over a plain TCP relay that forwards the same frames whole, in
//     the same run, so the figures read as ratios.
// As root it runs inside a private network namespace; otherwise on the host's loopback
// at the port given with -p (default 31999). Not run by CI.
#include "base/bytes.h"
#include "messaging/catalogue.h"
#include "messaging/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string frame(const message& m, uint32_t sequence) {
    const std::string payload = encode_message(m);
    unsigned char header[8];
    base::put_le32(header, static_cast<uint32_t>(payload.size() + 8));
    base::put_le32(header + 4, sequence);
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + payload;
}

uint32_t le32(const char* p) { return base::get_le32(reinterpret_cast<const unsigned char*>(p)); }

void send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            die("send");
        }
        done += static_cast<size_t>(n);
    }
}

// A blocking bus_link that cuts whole frames off what it reads.
class bus_link {
public:
    explicit bus_link(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) die("socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("connect");
        nodelay(m_fd);
    }
    explicit bus_link(int fd, bool) : m_fd(fd) { nodelay(m_fd); }
    ~bus_link() { ::close(m_fd); }
    bus_link(const bus_link&) = delete;
    bus_link& operator=(const bus_link&) = delete;

    static void nodelay(int fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void send(const message& m) { send_all(m_fd, frame(m, ++m_sequence)); }
    void send_raw(const std::string& bytes) { send_all(m_fd, bytes); }

    // Blocks for the next whole frame.
    void next_frame() {
        while (!take_frame()) fill();
    }
    // Counts every whole frame already read or readable now; blocks for at least one read.
    size_t drain() {
        fill();
        size_t n = 0;
        while (take_frame()) ++n;
        return n;
    }
    int fd() const { return m_fd; }

private:
    bool take_frame() {
        if (m_buf.size() - m_at < 8) return false;
        const uint32_t length = le32(m_buf.data() + m_at);
        if (length < 8) throw std::runtime_error("garbled frame");
        if (m_buf.size() - m_at < length) return false;
        m_at += length;
        if (m_at == m_buf.size()) {
            m_buf.clear();
            m_at = 0;
        }
        return true;
    }
    void fill() {
        char chunk[65536];
        ssize_t n;
        do {
            n = ::recv(m_fd, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) throw std::runtime_error("bus_link closed");
        if (m_at > 0) {
            m_buf.erase(0, m_at);
            m_at = 0;
        }
        m_buf.append(chunk, static_cast<size_t>(n));
    }

    int m_fd;
    uint32_t m_sequence = 0;
    std::string m_buf;
    size_t m_at = 0;
};

const address kSwitch(MODULE_SWITCH, 0, -1);

// Connects and registers (and subscribes) as a module does.
std::unique_ptr<bus_link> bus_client(int port, const address& own, const std::vector<std::string>& keys = {}) {
    auto l = std::make_unique<bus_link>(port);
    msg_switch_register reg;
    reg.source = own;
    reg.dest = kSwitch;
    reg.module_address = own;
    reg.registering = true;
    l->send(reg);
    for (const std::string& key : keys) {
        msg_switch_subscribe sub;
        sub.source = own;
        sub.dest = kSwitch;
        sub.type_name = key;
        sub.subscribe = true;
        l->send(sub);
    }
    return l;
}

// A request from one client to the other: this is what both round trips carry.
std::string request_frame(const address& from, const address& to) {
    msg_log_level m;
    m.source = from;
    m.dest = to;
    m.level = 6;
    return frame(m, 1);
}

struct throughput {
    double seconds;
    size_t messages;
    size_t subscribers;
    double switch_cpu_ns;  // CPU time the switch spent meanwhile
};

// The CPU time a process has run so far, in nanoseconds (the scheduler's own count).
double cpu_ns(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    if (f == nullptr) return 0;
    unsigned long long ns = 0;
    if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
    std::fclose(f);
    return static_cast<double>(ns);
}

throughput measure_throughput(int port, pid_t hub, size_t subscribers, size_t messages) {
    std::vector<std::unique_ptr<bus_link>> subs;
    for (size_t i = 0; i < subscribers; ++i) {
        subs.push_back(bus_client(port, address(MODULE_DEBUG, static_cast<unsigned>(10 + i), -1),
                                  {type_key<msg_switch_resync>()}));
    }
    auto publisher = bus_client(port, address(MODULE_DEBUG, 1, -1));
    // Until every subscription has reached the switch, publishing would lose messages:
    // a probe resync must come back to all of them first.
    msg_switch_resync probe_info;
    probe_info.source = address(MODULE_DEBUG, 1, -1);
    publisher->send(probe_info);
    for (auto& s : subs) s->next_frame();

    std::vector<std::atomic<size_t>> received(subscribers);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < subscribers; ++i) {
        readers.emplace_back([&, i] {
            size_t n = 0;
            while (n < messages) {
                n += subs[i]->drain();
                received[i].store(n, std::memory_order_relaxed);
            }
        });
    }
    // A window keeps the switch's send buffers far below their limit, where frames
    // would be dropped.
    const size_t window = 4000;
    msg_switch_resync info;
    info.source = address(MODULE_DEBUG, 1, -1);
    const std::string bytes = frame(info, 1);
    const double cpu_start = cpu_ns(hub);
    const auto start = clock_type::now();
    for (size_t sent = 0; sent < messages; ++sent) {
        for (;;) {
            size_t slowest = messages;
            for (auto& r : received) slowest = std::min(slowest, r.load(std::memory_order_relaxed));
            if (sent - slowest < window) break;
            std::this_thread::yield();
        }
        publisher->send_raw(bytes);
    }
    for (auto& t : readers) t.join();
    const std::chrono::duration<double> took = clock_type::now() - start;
    return {took.count(), messages, subscribers, cpu_ns(hub) - cpu_start};
}

struct percentiles {
    double p50_us;
    double p99_us;
};

percentiles round_trips(bus_link& a, bus_link& b, const std::string& a_to_b, const std::string& b_to_a, size_t count) {
    std::thread echo([&] {
        for (size_t i = 0; i < count; ++i) {
            b.next_frame();
            b.send_raw(b_to_a);
        }
    });
    std::vector<double> us;
    us.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto t0 = clock_type::now();
        a.send_raw(a_to_b);
        a.next_frame();
        us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    echo.join();
    const size_t warm = std::min<size_t>(count / 10, 500);
    us.erase(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(warm));
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// The plain relay: one thread, poll() over two links, whole frames forwarded as they are.
void relay(int a, int b, std::atomic<bool>& stop) {
    std::string pending[2];
    const int fds[2] = {a, b};
    char chunk[65536];
    while (!stop.load()) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::recv(fds[i], chunk, sizeof chunk, 0);
            if (n <= 0) return;
            pending[i].append(chunk, static_cast<size_t>(n));
            size_t at = 0;
            while (pending[i].size() - at >= 8 && pending[i].size() - at >= le32(pending[i].data() + at)) {
                const uint32_t length = le32(pending[i].data() + at);
                send_all(fds[1 - i], pending[i].substr(at, length));
                at += length;
            }
            pending[i].erase(0, at);
        }
    }
}

int listen_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) die("relay listen");
    return fd;
}

bool private_network() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(s, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &req) == 0);
    ::close(s);
    return up;
}

pid_t start_switch(int port) {
    const std::string hubrik =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "hubrik").string();
    const std::string port_text = std::to_string(port);
    const pid_t pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::unsetenv("ROOM");
        // Its log (a line per registration) would drown the figures.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::execl(hubrik.c_str(), "hubrik", "-p", port_text.c_str(), static_cast<char*>(nullptr));
        std::perror(hubrik.c_str());
        ::_exit(127);
    }
    // Ready once a connection is taken.
    for (int i = 0; i < 500; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("hubrik did not start");
}

}  // namespace

int main(int argc, char** argv) {
    int port = 31999;
    size_t messages = 200000;
    size_t trips = 20000;
    int opt;
    while ((opt = getopt(argc, argv, "p:n:r:")) != -1) {
        switch (opt) {
            case 'p': port = std::atoi(optarg); break;
            case 'n': messages = std::strtoul(optarg, nullptr, 10); break;
            case 'r': trips = std::strtoul(optarg, nullptr, 10); break;
            default:
                std::fprintf(stderr, "usage: bus_bench [-p PORT] [-n INFOS] [-r ROUND_TRIPS]\n");
                return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const bool isolated = private_network();
        if (isolated) port = 31337;
        const pid_t hub = start_switch(port);
        std::printf("hubrik on 127.0.0.1:%d%s\n\n", port, isolated ? " (private network namespace)" : "");

        std::printf("info throughput, msg_switch_resync (%zu-byte frames), %zu infos\n",
                    frame(msg_switch_resync(), 1).size(), messages);
        for (size_t subscribers : {size_t{1}, size_t{4}, size_t{16}}) {
            const throughput t = measure_throughput(port, hub, subscribers, messages);
            const double deliveries = static_cast<double>(t.messages * t.subscribers);
            std::printf("  1 publisher -> %2zu subscriber%s: %9.0f infos/s published, %9.0f deliveries/s, "
                        "switch CPU %6.0f ns/delivery\n",
                        subscribers, subscribers == 1 ? " " : "s", t.messages / t.seconds, deliveries / t.seconds,
                        t.switch_cpu_ns / deliveries);
        }

        const address a(MODULE_DEBUG, 100, -1);
        const address b(MODULE_DEBUG, 101, -1);
        const std::string a_to_b = request_frame(a, b);
        const std::string b_to_a = request_frame(b, a);
        std::printf("\nrequest round trip, msg_log_level (%zu-byte frames), %zu round trips\n", a_to_b.size(), trips);
        auto la = bus_client(port, a);
        auto lb = bus_client(port, b);
        // A request to oneself comes back once the switch has handled the registration
        // before it on the same link.
        la->send_raw(request_frame(a, a));
        la->next_frame();
        lb->send_raw(request_frame(b, b));
        lb->next_frame();
        const percentiles via_switch = round_trips(*la, *lb, a_to_b, b_to_a, trips);

        const int relay_port = port + 1;
        const int listener = listen_on(relay_port);
        bus_link ra(relay_port);
        const int ra_peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        bus_link rb(relay_port);
        const int rb_peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        bus_link::nodelay(ra_peer);
        bus_link::nodelay(rb_peer);
        std::atomic<bool> stop{false};
        std::thread relay_thread(relay, ra_peer, rb_peer, std::ref(stop));
        const percentiles via_relay = round_trips(ra, rb, a_to_b, b_to_a, trips);
        stop = true;
        relay_thread.join();

        std::printf("  through hubrik   : p50 %8.1f us   p99 %8.1f us\n", via_switch.p50_us, via_switch.p99_us);
        std::printf("  plain TCP relay  : p50 %8.1f us   p99 %8.1f us\n", via_relay.p50_us, via_relay.p99_us);
        std::printf("  hubrik / relay   : p50 %8.2fx     p99 %8.2fx\n", via_switch.p50_us / via_relay.p50_us,
                    via_switch.p99_us / via_relay.p99_us);

        ::close(ra_peer);
        ::close(rb_peer);
        ::close(listener);
        ::kill(hub, SIGTERM);
        ::waitpid(hub, nullptr, 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bus_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
