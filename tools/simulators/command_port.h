// How a simulator takes commands: lines on its standard input (answered on standard
// output) and one line per connection on a Unix socket in the directory given on its
// command line (answered on the connection, which is then closed). tools/sim and simctl
// use the socket from a second terminal; tests use either. Also the simulators' log:
// one time-stamped line per event on standard error.
//
// Owned by the simulator's main; single-threaded.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Writes "<time> <text>" on standard error.
void sim_log(const std::string& text);

class command_port {
public:
    // Answers one command, given as its words (never none); the answer goes back as it is.
    using handler = std::function<std::string(const std::vector<std::string>& words)>;

    // Listens on socket_path (a stale socket there is replaced).
    explicit command_port(std::string socket_path);
    ~command_port();
    command_port(const command_port&) = delete;
    command_port& operator=(const command_port&) = delete;

    // A simulator's loop turn: waits until a command arrives, `device_fd` is readable or
    // `timeout_ms` has passed (-1: no limit), and serves the commands that came, each
    // logged. True when `device_fd` (which may be -1: none) is readable.
    bool wait(int device_fd, int timeout_ms, const handler& h);

private:
    // Serves one waiting client.
    void serve_socket(const handler& h);
    // Serves the complete lines waiting on standard input.
    void serve_stdin(const handler& h);
    // A blank line gets no answer and no log line.
    static std::string answer(const handler& h, const std::string& line);

    std::string m_path;
    int m_listener = -1;
    bool m_stdin_open = true;
    std::string m_partial;
};

// The words of a command line.
std::vector<std::string> split_words(const std::string& line);
