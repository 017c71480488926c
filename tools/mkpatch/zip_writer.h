// Archives of one entry each, as the launcher unpacks them: the entry is
// written next to the archive under its stored name and gets the entry's
// time read as patch time.
//
// Implements: writing such an archive from a file or from text with
// minizip's writer (deflate, exact DOS entry time: even seconds, rounded
// down). Does not implement: reading archives (zip_reader.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/patch/sha256.h"
#include "tools/mkpatch/patch_time.h"

namespace mkpatch {

// The file must still have `expected_size` bytes when it has been read.
// `content_hash`, when given, is fed every byte of the file as it is read,
// so the file is read once for both.
bool write_file_archive(const std::filesystem::path& archive, const std::string& entry_name,
                        const std::filesystem::path& source, std::uint64_t expected_size,
                        const PatchTime& time, std::string& error, Sha256* content_hash = nullptr);

bool write_text_archive(const std::filesystem::path& archive, const std::string& entry_name,
                        std::string_view text, const PatchTime& time, std::string& error);

}  // namespace mkpatch
