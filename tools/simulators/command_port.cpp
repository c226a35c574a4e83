/*
 * Serves text commands to a simulator from a Unix stream socket and from standard input while it
 * waits on a device descriptor. wait() polls all three in one call. A socket client has its one
 * line answered and is then closed, while stdin text is buffered until each newline and every
 * answer goes to stdout. Both routes go through answer(), which splits the line into words, logs
 * it with a timestamp on stderr and passes the words to the handler.
 */
#include "tools/simulators/command_port.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <stdexcept>

void sim_log(const std::string& text) {
    timeval now;
    ::gettimeofday(&now, nullptr);
    tm local;
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    // Gives a stamp such as 14:03:07.250, where the milliseconds are tv_usec / 1000, so 250400 µs
    // gives 250.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    std::cerr << stamp << ' ' << text << std::endl;
}

std::vector<std::string> split_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

command_port::command_port(std::string socket_path) : m_path(std::move(socket_path)) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as the array is
    // refused.
    if (m_path.size() >= sizeof where.sun_path) throw std::runtime_error("socket path too long: " + m_path);
    std::strcpy(where.sun_path, m_path.c_str());
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::unlink(m_path.c_str());
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(m_listener, 8) != 0) {
        throw std::runtime_error("cannot listen on " + m_path + ": " + std::strerror(errno));
    }
}

command_port::~command_port() {
    if (m_listener != -1) ::close(m_listener);
    ::unlink(m_path.c_str());
}

bool command_port::wait(int device_fd, int timeout_ms, const handler& h) {
    // A descriptor of -1 makes poll skip the stdin entry once stdin has ended; on a timeout every
    // revents stays zero.
    pollfd fds[3] = {{m_listener, POLLIN, 0}, {m_stdin_open ? 0 : -1, POLLIN, 0}, {device_fd, POLLIN, 0}};
    ::poll(fds, 3, timeout_ms);
    if (fds[0].revents) serve_socket(h);
    if (fds[1].revents) serve_stdin(h);
    // Only the device's readiness is returned, since commands have already been served through the
    // handler.
    return (fds[2].revents & POLLIN) != 0;
}

std::string command_port::answer(const handler& h, const std::string& line) {
    const std::vector<std::string> words = split_words(line);
    // Blank lines get an empty reply and are not logged.
    if (words.empty()) return "";
    sim_log("command: " + line);
    return h(words);
}

void command_port::serve_socket(const handler& h) {
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string line;
    pollfd p{client, POLLIN, 0};
    // A client that says nothing for a second is given up, so it cannot stop the device.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 1000) > 0) {
        char buf[512];
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
        // After 4096 bytes without a newline, reading stops and the text so far is answered as the
        // line.
        if (line.size() > 4096) break;
    }
    // When no newline arrived, find gives npos and substr keeps the whole text.
    line = line.substr(0, line.find('\n'));
    const std::string reply = answer(h, line);
    size_t done = 0;
    while (done < reply.size()) {
        // MSG_NOSIGNAL stops a client that has hung up from raising SIGPIPE, and a failed send
        // just ends the reply.
        const ssize_t n = ::send(client, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(client);
}

void command_port::serve_stdin(const handler& h) {
    char buf[1024];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {
        // From here on, wait() leaves stdin out of the poll.
        m_stdin_open = false;
        return;
    }
    m_partial.append(buf, static_cast<size_t>(n));
    size_t end;
    while ((end = m_partial.find('\n')) != std::string::npos) {
        const std::string line = m_partial.substr(0, end);
        m_partial.erase(0, end + 1);
        // No newline is added here, so the answer is printed exactly as the handler returned it.
        std::cout << answer(h, line) << std::flush;
    }
}
