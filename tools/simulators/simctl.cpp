// simctl: sends one command line to a simulator's socket and prints its answer.
//
//   simctl SOCKET WORDS...      e.g.  simctl build/sim/telco.sock ring 3
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: simctl SOCKET WORDS...\n";
        return 2;
    }
    std::string line;
    // Words are joined with single spaces, e.g. simctl S ring 3 sends "ring 3" plus a newline.
    for (int i = 2; i < argc; ++i) line += std::string(i > 2 ? " " : "") + argv[i];
    line += '\n';
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // The path must leave room for strcpy's terminating NUL in sun_path.
    if (std::strlen(argv[1]) >= sizeof where.sun_path) {
        std::cerr << "simctl: socket path too long\n";
        return 1;
    }
    std::strcpy(where.sun_path, argv[1]);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        std::cerr << "simctl: no simulator at " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // The line goes out in one write; a short write counts as failure.
    if (::write(s, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(s, buf, sizeof buf)) > 0) std::cout.write(buf, n);
    return 0;
}
