// The unit's own address as clients are told it in network_info: the first IPv4
// address of a network interface ("eth0", the interface the rest of the system uses),
// read from the kernel with getifaddrs.
#pragma once

#include <string>

// Dotted text such as "10.77.0.9"; empty when the interface has no IPv4 address.
std::string interface_address(const std::string& interface_name);
