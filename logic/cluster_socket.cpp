#include "logic/cluster_socket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

cluster_socket::cluster_socket() {
    // Close-on-exec: the switch forks the modules; non-blocking: a datagram the loop saw
    // may be gone by the time it is read, and the read must not stall the loop.
    m_sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (m_sock < 0) {
        std::perror("socket failed");
        return;
    }
    int on = 1;
    (void)::setsockopt(m_sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(kPort);
    if (::bind(m_sock, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) std::perror("bind failed");

    read_interface();
}

cluster_socket::~cluster_socket() {
    if (m_sock >= 0) ::close(m_sock);
}

void cluster_socket::read_interface() {
    std::vector<char> buffer(8192, 0);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(buffer.size());
    conf.ifc_buf = buffer.data();
    if (::ioctl(m_sock, SIOCGIFCONF, &conf) < 0) {
        std::perror("ioctl SIOCGIFCONF failed");
        return;
    }
    // The first record serves as the request, renamed to the cluster's interface.
    ifreq* request = conf.ifc_req;
    std::strncpy(request->ifr_name, "eth0", IFNAMSIZ - 1);
    if (::ioctl(m_sock, SIOCGIFBRDADDR, request) < 0)
        std::perror("ioctl SIOCGIFBRDADDR failed");
    else
        m_broadcast_addr = reinterpret_cast<sockaddr_in*>(&request->ifr_broadaddr)->sin_addr.s_addr;
    if (::ioctl(m_sock, SIOCGIFADDR, request) < 0)
        std::perror("ioctl SIOCGIFADDR failed");
    else
        m_own_addr = reinterpret_cast<sockaddr_in*>(&request->ifr_addr)->sin_addr.s_addr;
}

void cluster_socket::send_to(uint32_t addr, const unsigned char* data, size_t length) {
    if (m_sock < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(kPort);
    // A lost datagram is resent by the protocol's own timers; errors are not reported.
    (void)::sendto(m_sock, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

long cluster_socket::receive(unsigned char* buffer, size_t capacity, uint32_t& from) {
    if (m_sock < 0) return -1;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // MSG_TRUNC: the datagram's real length, not what fitted, so a long one is logged as it was.
    const ssize_t n = ::recvfrom(m_sock, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&peer), &size);
    if (n < 0) return -1;
    from = peer.sin_addr.s_addr;
    return static_cast<long>(n);
}
