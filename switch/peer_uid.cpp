/*
 * Finds the user id that owns the other end of a local IPv4 TCP link, given our end's descriptor.
 * `tcp_peer_uid` reads both addresses of the link, then asks the kernel's sock_diag netlink
 * interface for the socket whose ends are ours swapped. When that gives no answer, it scans
 * /proc/net/tcp for the same socket. It returns true, with `uid` set, only on a match.
 */
#include "switch/peer_uid.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The peer's socket is the one whose local end is our remote end, and the other way round.
bool ask_sock_diag(const sockaddr_in& local, const sockaddr_in& remote, uid_t& uid) {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query;
    std::memset(&query, 0, sizeof query);
    // A single request without NLM_F_DUMP, so the kernel looks up one exact socket rather than
    // listing them all.
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    // All bits set matches the socket in any TCP state.
    query.request.idiag_states = ~0u;
    // Ports and addresses stay in network byte order, as `sockaddr_in` holds them; the source is
    // the peer's end.
    query.request.id.idiag_sport = remote.sin_port;
    query.request.id.idiag_dport = local.sin_port;
    query.request.id.idiag_src[0] = remote.sin_addr.s_addr;
    query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    // Our side does not know the peer socket's cookie, so the lookup goes by address alone.
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (::sendto(nl, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof query)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t n = ::recv(nl, reply, sizeof reply, 0);
        if (n > 0) {
            const auto* h = reinterpret_cast<const nlmsghdr*>(reply);
            // Only the first message is read; an NLMSG_ERROR reply fails the type check, so
            // `found` stays false and the /proc scan runs.
            if (NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
                found = true;
            }
        }
    }
    ::close(nl);
    return found;
}

// /proc/net/tcp writes addresses as the raw 32-bit value and the port, both in hex.
std::string proc_address(const sockaddr_in& a) {
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
    return text;
}

bool ask_proc(const sockaddr_in& local, const sockaddr_in& remote, uid_t& uid) {
    std::ifstream table("/proc/net/tcp");
    const std::string want_local = proc_address(remote);
    const std::string want_remote = proc_address(local);
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, own_end, other_end, state, queues, timer, retransmits;
        unsigned long owner = 0;
        // The owner's uid is the eighth field; rows that do not parse are skipped.
        if (!(fields >> slot >> own_end >> other_end >> state >> queues >> timer >> retransmits >> owner)) {
            continue;
        }
        if (own_end == want_local && other_end == want_remote) {
            uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

}  // namespace

bool tcp_peer_uid(int fd, uid_t& uid) {
    sockaddr_in local{}, remote{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) {
        return false;
    }
    len = sizeof remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &len) != 0 || remote.sin_family != AF_INET) {
        return false;
    }
    // The /proc scan runs only when sock_diag finds nothing.
    return ask_sock_diag(local, remote, uid) || ask_proc(local, remote, uid);
}
