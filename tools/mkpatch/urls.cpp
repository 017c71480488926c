#include "tools/mkpatch/urls.h"

#include "tools/mkpatch/version_file.h"

namespace mkpatch {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Checks the path part ("" or "/a/b" or "/a/b/") and sets the folder it names.
std::string path_problem_of(std::string_view path, std::string& folder) {
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      return "holds '?', '#' or '%'; give a plain folder path";
    }
  }
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    if (part.empty() || part == "." || part == "..") {
      return "has an empty, \".\" or \"..\" folder in its path";
    }
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
  }
  folder = path;
  return {};
}

// Host and optional port between the scheme and the path.
std::string authority_problem(std::string_view authority) {
  const auto colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return "has no host";
  for (char c : host) {
    if (c == '@' || c == '[' || c == ']') return "needs a plain host name or IPv4 address";
  }
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return "has a bad port number";
    for (char c : port) {
      if (c < '0' || c > '9') return "has a bad port number";
    }
  }
  return {};
}

std::string address_problem(std::string_view url, std::string_view scheme,
                            std::string& folder) {
  if (auto why = value_problem(url); !why.empty()) return why;
  const std::string_view rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  if (auto why = authority_problem(rest.substr(0, slash)); !why.empty()) return why;
  return path_problem_of(slash == std::string_view::npos ? "" : rest.substr(slash), folder);
}

}  // namespace

std::string patch_url_problem(std::string_view url, std::string& folder) {
  if (!url.starts_with(kHttp)) {
    return "must begin with \"http://\" (the launcher takes the host from the seventh character)";
  }
  return address_problem(url, kHttp, folder);
}

std::string version_url_problem(std::string_view url, std::string& folder) {
  std::string_view scheme;
  if (url.starts_with(kHttp)) {
    scheme = kHttp;
  } else if (url.starts_with(kHttps)) {
    scheme = kHttps;
  } else {
    return "must begin with \"http://\" or \"https://\"";
  }
  if (!url.ends_with('/')) return "must end with \"/\" (the launcher appends \"version\" to it)";
  return address_problem(url, scheme, folder);
}

std::string notice_url_problem(std::string_view url) {
  if (!url.starts_with(kHttp) && !url.starts_with(kHttps)) {
    return "must begin with \"http://\" or \"https://\"";
  }
  return value_problem(url);
}

}  // namespace mkpatch
