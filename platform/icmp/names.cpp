// Host names and IPv4 addresses on gethostname, getaddrinfo and inet_addr.
#include "platform/icmp/names.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::icmp {

std::uint32_t parse_address(const char* text) {
  if (text == nullptr) return kAddressNone;
  return ::inet_addr(text);
}

bool local_host_name(char* name, std::size_t max_size) {
  if (name == nullptr || max_size == 0) return false;
  if (::gethostname(name, max_size) != 0) {
    // Leaves a terminated, empty string for a caller that ignores the result.
    name[0] = '\0';
    return false;
  }
  name[max_size - 1] = '\0';  // gethostname need not terminate a cut name
  return true;
}

std::vector<std::uint32_t> resolve_ipv4(const char* host) {
  std::vector<std::uint32_t> addresses;
  if (host == nullptr || host[0] == '\0') return addresses;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  addrinfo* list = nullptr;
  // A failed lookup hands over no list, so there is nothing to free on this path.
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0) return addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    const std::uint32_t value = address->sin_addr.s_addr;
    // A linear search drops duplicates while keeping the resolver's order, which a sorted set
    // would lose: answers A, B, A become A, B.
    if (std::find(addresses.begin(), addresses.end(), value) == addresses.end()) {
      addresses.push_back(value);
    }
  }
  ::freeaddrinfo(list);
  return addresses;
}

}  // namespace platform::icmp
