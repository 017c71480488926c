// The patch server tree's format as the launcher reads it and
// quorvanel-mkpatch writes it: the fixed file names, the file lists' field
// separator, the text limits of the launcher's buffers, the patch-time clock
// and the names a partial download reserves.
//
// Implements: the constants both sides share. Does not implement: reading or
// writing any of these files (version_file.h, delete_list.h,
// file_info_line.h, file_scanner.h; tools/mkpatch), nor the manifest's
// format (manifest.h).
#pragma once

#include <cstddef>

namespace patch_format {

// Below the version address, and in the launcher's folder while a run lasts.
inline constexpr char kVersionFile[] = "version";
inline constexpr char kDeleteList[] = "dellist";
// The launcher's scan of its own folder, in that folder while a run lasts.
inline constexpr char kLocalList[] = "filelist.local";
// The server file list NAME is fetched zipped from the patch address, as
// NAME + kListArchiveExtension.
inline constexpr char kListArchiveExtension[] = ".zip";

// Separates the five fields of a file list line (server list and local list).
inline constexpr char kFieldSeparator = '\x03';

// The launcher reads a file list line (its line feed included), a delete list
// line and a version file value into buffers of kTextSize bytes: each holds
// at most kMaxTextLength characters.
inline constexpr std::size_t kTextSize = 260;
inline constexpr std::size_t kMaxTextLength = kTextSize - 1;

// A delete list line counts at most 32 characters, its line feed included;
// the launcher ignores a longer one.
inline constexpr std::size_t kMaxDeleteLine = 32;

// Patch time, the clock of every time the server publishes: UTC + 540
// minutes, whatever the zone of the operator or the player.
inline constexpr int kPatchTimeBiasMinutes = 540;

// A partial download of an archive and the validator kept for it are its
// path with these suffixes (partial_download.h): quorvanel-mkpatch never gives
// a client file such a name beside an archive.
inline constexpr char kPartialSuffix[] = ".part";
inline constexpr char kGuardSuffix[] = ".part.guard";

}  // namespace patch_format
