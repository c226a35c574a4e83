// Who is at the other end of a loopback TCP link.
//
// SO_PEERCRED answers only for Unix sockets; for TCP the owner of the peer's socket is
// asked of the kernel's socket-diagnostics netlink interface, with /proc/net/tcp as the
// fallback. The switch uses it to refuse links from other users. Stateless; each call
// opens and closes what it needs.
#pragma once

#include <sys/types.h>

// The user id that owns the socket at the other end of a connected TCP socket on this
// host. False when it cannot be found (the caller must then refuse the link).
bool tcp_peer_uid(int fd, uid_t& uid);
