// The addresses the tool writes or lays the tree out by.
//
// Implements: the checks of patch, version and notice addresses against what
// the launcher does with them (scheme, host and port as patch_address.h checks
// them for every program), and the folder of the tree that an address's path
// names. Does not implement: any network access.
#pragma once

#include <string>
#include <string_view>

namespace mkpatch {

// A patch address: "http://" + host [":" port] [path]. The launcher takes
// the host from the seventh character on for its echo probe and appends
// "/name.zip" and "/folder/file.zip" to the whole address. On success
// `folder` is the address's path without its slashes at both ends ("" for
// the server root): where the tree keeps the patch files.
std::string patch_url_problem(std::string_view url, std::string& folder);

// The version address: http or https, ending in "/", since the launcher
// appends "version" and "dellist" directly. `folder` as above.
std::string version_url_problem(std::string_view url, std::string& folder);

// The notice page: an http or https address that fits a value.
std::string notice_url_problem(std::string_view url);

}  // namespace mkpatch
