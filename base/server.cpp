#include "base/server.h"

#include "base/except.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>

namespace base {

// ---- buffer

bool buffer::append(const char* data, size_t size) {
    if (size > m_limit || pending() > m_limit - size) return false;
    m_data.append(data, size);
    return true;
}

void buffer::sync(socket_stream& socket) {
    while (m_sent < m_data.size()) {
        const size_t n = socket.send_some(m_data.data() + m_sent, m_data.size() - m_sent);
        if (n == 0) break;  // the socket takes no more now
        m_sent += n;
    }
    if (m_sent == m_data.size()) {
        m_data.clear();
        m_sent = 0;
    } else if (m_sent > 65536) {
        // Drop the written front now and then, so a long queue does not keep it.
        m_data.erase(0, m_sent);
        m_sent = 0;
    }
}

// ---- client_socket

client_socket::client_socket(size_t read_size, size_t send_limit)
    : m_out(send_limit), m_read_size(read_size) {}

client_socket::~client_socket() = default;

void client_socket::queue(const char* data, size_t size) {
    if (m_closed) return;
    if (!m_out.append(data, size)) {
        close("send queue full");
        throw except("send queue full");
    }
}

void client_socket::sync() {
    if (m_closed) return;
    try {
        m_out.sync(m_stream);
    } catch (const std::exception& e) {
        close(e.what());
        throw;
    }
}

void client_socket::close(const std::string& reason) {
    if (m_closed) return;
    m_closed = true;
    m_close_reason = reason;
}

void client_socket::hold_input(bool hold) {
    if (hold == m_held) return;
    m_held = hold;
    m_released = !hold;
}

void client_socket::read_ready() {
    if (m_released) {
        m_released = false;
        resume_input();
    }
    // Up to 16 reads a pass: a frame of ordinary size arrives whole in one pass, yet a
    // client that floods cannot hold the loop for long.
    for (int i = 0; i < 16 && !m_closed && !m_held; ++i) {
        const std::string data = m_stream.recv(m_read_size);
        if (data.empty()) return;
        received(data.data(), data.size());
        if (data.size() < m_read_size) return;
    }
}

// ---- client_terminated

client_terminated::client_terminated(std::string terminator, size_t read_size, size_t frame_limit,
                                     size_t send_limit)
    : client_socket(read_size, send_limit), m_terminator(std::move(terminator)), m_frame_limit(frame_limit) {
    if (m_terminator.empty()) m_terminator.assign(1, '\0');
}

void client_terminated::tx_message(const char* data, size_t size) {
    std::string frame(data, size);
    frame += m_terminator;
    queue(frame.data(), frame.size());
}

void client_terminated::received(const char* data, size_t size) {
    m_in.append(data, size);
    deliver();
}

void client_terminated::resume_input() { deliver(); }

void client_terminated::deliver() {
    size_t start = 0;
    while (!closed() && !input_held()) {
        const size_t end = m_in.find(m_terminator, m_scanned);
        if (end == std::string::npos) break;
        if (end - start > m_frame_limit) throw except("frame longer than " + std::to_string(m_frame_limit) + " bytes");
        // A copy the handler may change, with a NUL behind it.
        std::string frame(m_in, start, end - start);
        start = end + m_terminator.size();
        m_scanned = start;
        rx_message(&frame[0], static_cast<int>(frame.size()));
    }
    m_in.erase(0, start);
    if (input_held()) {
        // Complete frames may wait here; they are measured when handed on.
        m_scanned -= start;
        return;
    }
    if (m_in.size() > m_frame_limit) throw except("frame longer than " + std::to_string(m_frame_limit) + " bytes");
    // A terminator may begin in the last bytes and end in the next read.
    const size_t keep = m_terminator.size() - 1;
    m_scanned = m_in.size() > keep ? m_in.size() - keep : 0;
}

// ---- socket_select_set

bool socket_select_set::add_external(int fd, bool read, bool write, bool except) {
    if (fd < 0) return false;
    m_external[fd] = interest{read, write, except};
    return true;
}

void socket_select_set::remove_external(int fd) { m_external.erase(fd); }

bool socket_select_set::wants_read(int fd) const {
    const auto it = m_external.find(fd);
    return it != m_external.end() && it->second.read;
}

bool socket_select_set::wants_write(int fd) const {
    const auto it = m_external.find(fd);
    return it != m_external.end() && it->second.write;
}

// ---- client_list

client_list::~client_list() {
    for (client_socket* c : m_clients) delete c;
}

void client_list::set_timer(const interval& period) {
    m_period = period;
    m_timer_set = true;
    m_next_timer = monotonic_now() + period;
}

void client_list::run() {
    m_running = true;
    while (m_running) run_once(interval(3600.0));
}

void client_list::list_clients(std::vector<client_socket*>& out) const {
    for (client_socket* c : m_clients) {
        if (!c->closed()) out.push_back(c);
    }
}

void client_list::add_client(client_socket* c) {
    m_clients.push_back(c);
    try {
        c->process_connect();
    } catch (const std::exception& e) {
        c->close(e.what());
    }
}

void client_list::run_once(const interval& max_wait) {
    m_set.clear();
    const int wait_ms = prepare(m_set, static_cast<int>(max_wait.seconds() * 1000.0 + 0.5));
    if (m_set.wait(wait_ms) < 0 && errno != EINTR) throw io_errnum("poll", errno);
    serve(m_set);
    finish_pass();
}

int client_list::prepare(poll_set& set, int max_wait_ms) {
    if (own_fd() >= 0) set.add(own_fd(), true, false);
    // The clients of this pass; one accepted during it waits for the next.
    m_served.clear();
    bool released = false;
    for (client_socket* c : m_clients) {
        if (c->closed()) continue;
        m_served.push_back(c);
        set.add(c->fd(), !c->input_held(), c->wants_write());
        if (c->input_held()) set.add_hang_up(c->fd());
        released = released || c->input_released();
    }
    for (const auto& e : m_external) set.add(e.first, e.second.read || e.second.except, e.second.write);

    // Frames held back until a release are handed on without waiting for new bytes.
    int wait_ms = max_wait_ms < 0 || released ? 0 : max_wait_ms;
    if (m_timer_set) {
        const double until_timer = (m_next_timer - monotonic_now()).seconds() * 1000.0;
        if (until_timer < wait_ms) wait_ms = until_timer <= 0 ? 0 : static_cast<int>(until_timer) + 1;
    }
    return wait_ms;
}

void client_list::serve(const poll_set& set) {
    for (int fd : set.closed()) {
        // Each line in one insertion, so in one write(): standard error is shared.
        if (fd == own_fd()) std::cerr << "listening descriptor " + std::to_string(fd) + " was closed\n";
        if (is_external(fd)) {
            std::cerr << "external descriptor " + std::to_string(fd) + " was closed; no longer watched\n";
            remove_external(fd);
        }
        for (client_socket* c : m_served) {
            if (c->fd() == fd) c->close("descriptor closed");
        }
    }
    if (own_fd() >= 0 && set.readable(own_fd())) process_read();
    for (client_socket* c : m_served) {
        if (c->closed()) continue;
        if (c->input_held() && set.hung_up(c->fd())) {
            // What it sent waits for a release that may be far off, and reading it then
            // would act for a peer that has gone.
            c->close("hung up while its input was held");
            continue;
        }
        const bool r = set.readable(c->fd()) && !c->input_held();
        const bool w = set.writable(c->fd());
        try {
            if (r || c->input_released()) c->read_ready();
            if (w && !c->closed()) c->sync();
        } catch (const std::exception& e) {
            c->close(e.what());
        }
    }
    m_served.clear();
    // The ready ones first: a handler may add or remove external descriptors.
    std::vector<std::pair<int, std::pair<bool, bool>>> active;
    for (const auto& e : m_external) {
        const bool r = set.readable(e.first);
        const bool w = set.writable(e.first);
        if (r || w) active.push_back({e.first, {r, w}});
    }
    for (const auto& a : active) {
        if (is_external(a.first)) ext_activity(a.first, a.second.first, a.second.second);
    }
}

void client_list::finish_pass() {
    reap_closed();
    run_timer();
    end_of_pass();
}

void client_list::reap_closed() {
    // A notice sent from one process_close() may overflow and close another client.
    for (;;) {
        auto it = m_clients.begin();
        while (it != m_clients.end() && !(*it)->closed()) ++it;
        if (it == m_clients.end()) return;
        client_socket* c = *it;
        m_clients.erase(it);
        except reason(c->close_reason());
        try {
            c->process_close(reason);
        } catch (const std::exception&) {
            // The client goes all the same.
        }
        delete c;
    }
}

void client_list::run_timer() {
    if (!m_timer_set) return;
    const interval now = monotonic_now();
    if (now < m_next_timer) return;
    m_next_timer = m_next_timer + m_period;
    // After a long stall start afresh rather than firing a burst.
    if (m_next_timer < now) m_next_timer = now + m_period;
    process_timer();
}

// ---- server_socket

server_socket::server_socket(const socket_address& where) {
    m_listener.open(where);
    m_listener.listen(16);
    m_listener.blocking(false);
    m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

server_socket::~server_socket() {
    if (m_reserve >= 0) ::close(m_reserve);
}

int server_socket::port() const {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (::getsockname(m_listener.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return ntohs(a.sin_port);
}

void server_socket::process_read() {
    long left = descriptors_left();
    // A few per pass, so that a flood of connections cannot starve the clients.
    for (int i = 0; i < 16; ++i) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const int fd =
            ::accept4(m_listener.fd(), reinterpret_cast<sockaddr*>(&from), &from_size, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && turn_away()) continue;
            return;  // EAGAIN: nothing more waiting; anything else: try again next pass
        }
        if (left >= 0 && left-- < kReserve) {
            char peer[INET_ADDRSTRLEN] = "";
            if (from.sin_family == AF_INET) ::inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
            if (!may_use_reserve(peer)) {
                ::close(fd);
                ++left;
                report("reserve", std::string("refusing client ") + peer + ": the last " + std::to_string(kReserve) +
                                      " descriptors are kept for local clients");
                continue;
            }
        }
        client_socket* c = new_client();
        c->stream().attach(fd);
        add_client(c);
    }
}

bool server_socket::turn_away() {
    if (m_reserve < 0) return false;  // not even that one could be had again
    ::close(m_reserve);
    const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    report("no descriptor", "refusing client: no descriptor left");
    return true;
}

void server_socket::report(const std::string& kind, const std::string& line) {
    unsigned long held_back = 0;
    // One insertion, so one write(): standard error is shared.
    if (m_limit.allow(kind, held_back)) std::cerr << line + rate_limit::held_back_note(held_back) + "\n";
}

long descriptors_left() {
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return errno == EMFILE || errno == ENFILE ? 0 : -1;
    long open = -1;  // the directory's own descriptor is listed too
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') ++open;
    }
    ::closedir(dir);
    return static_cast<long>(limit.rlim_cur) - open;
}

}  // namespace base
