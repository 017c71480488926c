// Reading back the one entry of an archive this tool wrote (the server file
// list of a previous tree).
#pragma once

#include <filesystem>
#include <string>

namespace mkpatch {

// The bytes of the entry named `entry_name`; false with a reason otherwise.
bool read_archive_entry(const std::filesystem::path& archive, const std::string& entry_name,
                        std::string& bytes, std::string& error);

}  // namespace mkpatch
