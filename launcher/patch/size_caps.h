// Size caps on what a patch server sends.
//
// Implements: the bounds of the patch client's downloads and extraction: the
// control files (version file, delete list, server file list archive and the
// list unpacked from it) have fixed caps, generous for real trees; a file's
// archive may not exceed its listed archive size (nZipSize) and must unpack
// to its listed size (nSize). A transfer stops as soon as it passes its cap,
// so a server can never fill the disk. The README lists the caps.
//
// Does not implement: the checks themselves (CNetHttp and UnzipArchive) or
// any bound on time (platform/http).
#pragma once

#include <cstdint>

// A bound on one download, named for the log line of a transfer it ends.
struct SizeCap {
  std::int64_t bytes;
  const char* name;
};

// The version file's lines are short; 1 MiB holds thousands of them.
inline constexpr SizeCap kVersionFileCap{std::int64_t{1} << 20, "version file"};
// A delete list of 100,000 short lines.
inline constexpr SizeCap kDeleteListCap{std::int64_t{4} << 20, "delete list"};
// The zipped server file list: a few MiB for 100,000 files.
inline constexpr SizeCap kFileListArchiveCap{std::int64_t{64} << 20, "file list archive"};
// The unpacked server file list: a million lines of the longest kind.
inline constexpr std::int64_t kFileListCap = std::int64_t{256} << 20;
// An archive whose list record gives no size (0 or less): the largest size a
// list can give.
inline constexpr std::int64_t kUnlistedArchiveCap = 0x7FFFFFFF;

// The memory the archives in flight may take together: with N of them in
// flight (N jobs), one whose listed size is at most a share of this (cap / N)
// is fetched into memory and unpacked from there; a larger one goes through
// its file in the game folder. 16 MiB keeps a run's peak memory near 40 MiB
// with any number of jobs.
inline constexpr std::int64_t kMemoryArchiveCap = std::int64_t{16} << 20;

// What one archive may unpack to. With FILE (the listed file's path as the
// list gives it, "./data/a.bin"): the entry of that file at most BYTES, or
// (EXACT) exactly BYTES, and the other entries together at most the free
// space of the disk. Without: all entries together at most BYTES, or exactly.
struct UnpackSize {
  std::int64_t bytes;
  bool exact;
  const char* file = nullptr;
};

// The unpacked server file list.
inline constexpr UnpackSize kFileListUnpackSize{kFileListCap, false};
