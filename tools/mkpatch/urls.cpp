/*
 * Checks addresses and turns a path into the tree folder it names. Patch and version addresses
 * share one route: the rules of patch_address.h, then the limits of a version file value, then the
 * path. The first problem found is returned as text; an empty result means none was found, and
 * only then is folder set.
 */
#include "tools/mkpatch/urls.h"

#include "launcher/patch/patch_address.h"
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
    // "/a//b" is refused for its empty middle part, and ".." because it would lead out of the
    // folder it stands in.
    if (part.empty() || part == "." || part == "..") {
      return "has an empty, \".\" or \"..\" folder in its path";
    }
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
  }
  folder = path;
  return {};
}

// The checks every address of the tree takes, then the folder its path names.
std::string address_problem(std::string_view url, std::string_view scheme, std::string_view shared_problem,
                            std::string& folder) {
  // This result must be looked at first: the substr below cuts off the scheme by length alone and
  // throws on a shorter address.
  if (!shared_problem.empty()) return std::string(shared_problem);
  if (auto why = value_problem(url); !why.empty()) return why;
  const std::string_view rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  return path_problem_of(slash == std::string_view::npos ? "" : rest.substr(slash), folder);
}

}  // namespace

std::string patch_url_problem(std::string_view url, std::string& folder) {
  return address_problem(url, kHttp, patch_format::PatchAddressProblem(url), folder);
}

std::string version_url_problem(std::string_view url, std::string& folder) {
  const std::string_view scheme = url.starts_with(kHttps) ? kHttps : kHttp;
  return address_problem(url, scheme, patch_format::VersionAddressProblem(url), folder);
}

std::string notice_url_problem(std::string_view url) {
  if (!url.starts_with(kHttp) && !url.starts_with(kHttps)) {
    return "must begin with \"http://\" or \"https://\"";
  }
  return value_problem(url);
}

}  // namespace mkpatch
