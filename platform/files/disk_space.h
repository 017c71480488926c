// Free space on a file system, as GetDiskFreeSpaceEx gives it.
//
// Implements: the bytes the calling user may still write on the file system
// that holds a path (statvfs: available blocks, not counting those reserved
// for the administrator). Does not implement: quotas, total or used space.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::files {

// Bytes available to the caller on the file system of PATH (resolved like
// resolve()); nullopt, with last_error() set, when it cannot be read.
std::optional<std::uint64_t> free_bytes(std::string_view path);

}  // namespace platform::files
