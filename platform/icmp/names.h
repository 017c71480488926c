// Host names and IPv4 addresses, as Winsock 1.1 offered them.
//
// Implements: the local host name (gethostname), the IPv4 addresses of a
// name or dotted address (getaddrinfo, in the order the resolver gives), and
// inet_addr. Does not implement: IPv6, reverse lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::icmp {

inline constexpr std::uint32_t kAddressNone = 0xFFFFFFFFu;  // INADDR_NONE

// The dotted address TEXT in network order, kAddressNone when it is none.
std::uint32_t parse_address(const char* text);
// The local host name, at most MAX_SIZE - 1 characters; false on failure.
bool local_host_name(char* name, std::size_t max_size);
// Every IPv4 address of HOST in network order, no duplicates; empty when the
// name cannot be resolved.
std::vector<std::uint32_t> resolve_ipv4(const char* host);

}  // namespace platform::icmp
