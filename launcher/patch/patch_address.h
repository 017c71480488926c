// The addresses of a patch tree: the patch addresses a version file lists and
// the version address a client starts from.
//
// Implements: one check of both, shared by quorvanel-mkpatch (which writes
// them into a tree) and quorvanel-patch (which is given a version address):
// the scheme, the host (a name, an IPv4 address or a bracketed IPv6 address,
// as libcurl fetches them), the port, and the characters no address of a
// tree may hold. Does not implement: the path's folders (quorvanel-mkpatch
// lays its tree out by them), the length of a version file value, or any
// network access.
#pragma once

#include <string>
#include <string_view>

namespace patch_format {

// What is wrong with a patch address, empty when it is usable:
// "http://" + host [":" port] [path]. The launcher takes the host from the
// seventh character on for its echo probe and appends "/name.zip" and
// "/folder/file.zip" to the whole address.
std::string PatchAddressProblem(std::string_view url);

// What is wrong with a version address, empty when it is usable: http or
// https, with a host as above, ending in "/" since the runs append "version"
// and "dellist" to it.
std::string VersionAddressProblem(std::string_view url);

}  // namespace patch_format
