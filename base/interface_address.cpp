/*
 * Walks the getifaddrs list for the first IPv4 entry of the named interface and returns it as
 * dotted text, freeing the list either way.
 */
#include "base/interface_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace base {

std::string interface_address(const std::string& interface_name) {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return std::string();
    std::string found;
    // The loop stops once an address was converted; a failed inet_ntop leaves found empty, so the
    // search goes on.
    for (ifaddrs* i = all; i != nullptr && found.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        if (interface_name != i->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = "";
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
    }
    ::freeifaddrs(all);
    return found;
}

}  // namespace base
