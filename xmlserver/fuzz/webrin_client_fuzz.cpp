// Fuzz target: one client's bytes into webrin. A real XML server on a loopback port takes
// a connection from 127.0.0.1 (so every request is served, not only the login) and reads
// the input from it as a client's stream of NUL-terminated documents, until the input
// ends and the server has closed the client. What the server sends back is read and
// dropped. Commands meant for the bus are dropped too (no router).
#include "xmlserver/my_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::string g_settings_dir;

void remove_settings_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(g_settings_dir, ignored);
}

// One server for the whole run; its settings files go to a directory removed at exit.
my_server& server() {
    static my_server* s = [] {
        base::socket_address where;
        where.set_address("127.0.0.1", "0", true);
        auto* made = new my_server(where);
        char dir[] = "/tmp/webrin_fuzz.XXXXXX";
        if (::mkdtemp(dir) != nullptr) {
            g_settings_dir = dir;
            std::atexit(remove_settings_dir);
            made->set_settings_dir(dir);
        }
        made->set_network_interface("lo");
        return made;
    }();
    return *s;
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);  // completes during the passes
    return fd;
}

void drain(int fd) {
    char buf[65536];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    my_server& s = server();
    const int fd = connect_to(s.port());
    for (int i = 0; i < 1000 && s.client_count() == 0; ++i) s.run_once(base::interval(0.01));
    size_t sent = 0;
    bool shut = false;
    // Passes until the server has read everything, seen the end and let the client go.
    for (int i = 0; i < 100000 && s.client_count() != 0; ++i) {
        if (sent < size) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
        } else if (!shut) {
            ::shutdown(fd, SHUT_WR);
            shut = true;
        }
        s.run_once(base::interval(0.001));
        drain(fd);
    }
    ::close(fd);
    return 0;
}
