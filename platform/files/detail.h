// Internals shared by the files layer's sources; not for callers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::files::detail {

// Records ERR as the thread's last error and returns false, so that a failing
// path reads `return fail(errno);`.
bool fail(int err);

// The Windows attributes of an entry with permission bits MODE whose path or
// name is PATH (only its last component counts).
std::uint32_t attributes_of(mode_t mode, std::string_view path);

// The folder memory (see FolderMemory) of the folder RESOLVED, which
// create_directory has just made, or which is about to be removed.
void remember_made_folder(const std::string& resolved);
void forget_folder(const std::string& resolved);

}  // namespace platform::files::detail
