// The first IPv4 address of a network interface ("eth0", the interface the rest of the
// system uses), read from the kernel with getifaddrs: the unit's own address as the XML
// server tells it to clients and as the GUI shows it.
#pragma once

#include <string>

// Dotted text such as "10.77.0.9"; empty when the interface has no IPv4 address.
namespace base {

std::string interface_address(const std::string& interface_name);

}  // namespace base
