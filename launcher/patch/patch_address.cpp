#include "launcher/patch/patch_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace patch_format {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// The port after a host: empty, or ":" and a number from 1 to 65535.
bool PortIsGood(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':' || port.size() < 2 || port.size() > 6) return false;
  unsigned value = 0;
  const char* end = port.data() + port.size();
  const auto [stop, error] = std::from_chars(port.data() + 1, end, value);
  return error == std::errc() && stop == end && value >= 1 && value <= 65535;
}

// Host and optional port between the scheme and the path.
std::string AuthorityProblem(std::string_view authority) {
  if (authority.find('@') != std::string_view::npos) return "holds a user name; give host[:port] only";
  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "has a '[' without its ']'";
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    if (host == "[]") return "has no host";
    // inet_pton reads a NUL-terminated text; an IPv6 address is at most 45 characters.
    const std::string_view inside = host.substr(1, host.size() - 2);
    char text[46] = {};
    in6_addr address{};
    if (inside.size() >= sizeof text) return "has a bad IPv6 address in brackets";
    inside.copy(text, inside.size());
    if (inet_pton(AF_INET6, text, &address) != 1) return "has a bad IPv6 address in brackets";
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.empty()) return "has no host";
    if (host.find_first_of("[]") != std::string_view::npos) {
      return "needs a host name, an IPv4 address or an IPv6 address in brackets";
    }
  }
  if (!PortIsGood(port)) return "has a bad port number";
  return {};
}

// What both kinds of address share, after the scheme.
std::string AddressProblem(std::string_view url, std::string_view scheme) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return "holds a blank or a control character";
  }
  // The client appends names to the address: a query or a fragment would swallow them.
  if (url.find_first_of("?#") != std::string_view::npos) return "holds '?' or '#'";
  const std::string_view rest = url.substr(scheme.size());
  return AuthorityProblem(rest.substr(0, rest.find('/')));
}

}  // namespace

std::string PatchAddressProblem(std::string_view url) {
  if (!url.starts_with(kHttp)) {
    return "must begin with \"http://\" (the launcher takes the host from the seventh character)";
  }
  return AddressProblem(url, kHttp);
}

std::string VersionAddressProblem(std::string_view url) {
  std::string_view scheme;
  if (url.starts_with(kHttp)) {
    scheme = kHttp;
  } else if (url.starts_with(kHttps)) {
    scheme = kHttps;
  } else {
    return "must begin with \"http://\" or \"https://\"";
  }
  if (std::string why = AddressProblem(url, scheme); !why.empty()) return why;
  if (!url.ends_with('/')) return "must end with \"/\" (the runs append \"version\" to it)";
  return {};
}

}  // namespace patch_format
