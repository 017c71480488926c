// The manifest of a patch tree: what the tree holds, by size and SHA-256.
//
// quorvanel-mkpatch writes it beside the server file list as NAME.manifest
// (NAME being the file list's name) and signs it as NAME.manifest.minisig
// (minisign.h). A client that trusts the signing key checks what it fetches
// against it; the version file, delete list, file list and archives are the
// same with or without it, so a client that knows nothing of it is served as
// before.
//
// The format, version 2: lines of fields separated by one blank, each line
// ended by a line feed (no carriage returns, no empty lines, nothing after
// the last line), in this order:
//
//   quorvanel-manifest 2
//   version <text>                  the version the version file announces
//   serial <n>                      grows with every tree; 1 to 2^63 - 1
//   expires <YYYY-MM-DDThh:mm:ssZ>  UTC; from then on the tree is stale
//   filelist <name>                 the file list the version file names
//   channel <name>                  only in a tree built for a channel
//   dellist <size> <sha256>         the delete list beside the version file
//   archive <size> <sha256> <path>  one line per archive (the zipped file
//                                   list among them), before every file line
//   file <size> <sha256> <path>     one line per client file
//
// <size>: bytes in decimal without leading zeros, below 2 GiB (the file lists
// carry sizes as signed 32-bit numbers). <sha256>: 64 lowercase hex digits.
// <path>: as the file list writes it, "./" and the path below the patch
// address (archives) or the client folder (files); "/" between folders; no
// blanks, control characters, "\" or ":"; no empty, "." or ".." components;
// shorter than 260 bytes. No two archives, and no two files, have paths that
// are equal ignoring the letter case of ASCII letters (the launcher matches
// names that way). <text>: 1 to 259 bytes without control characters or
// leading and trailing blanks, as the version file holds it. <name>: ASCII
// letters, digits, '.', '_' and '-', not beginning with '.'; a file list
// name 1 to 255 bytes, a channel 1 to 64. At most 64 MiB in all.
//
// Version 1, written before trees named their file list and channel, has
// neither line ("quorvanel-manifest 1"); it is read as a tree of no channel.
//
// Implements: the data, writing the text, and a strict parser for text from a
// patch server (every rule above is checked; input is bounded). Does not
// implement: signatures (minisign.h) or the checks of a run (manifest_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/patch/sha256.h"

// NAME.manifest beside the file list NAME.zip; its signature adds ".minisig".
inline std::string ManifestName(std::string_view file_list) { return std::string(file_list) + ".manifest"; }
inline constexpr std::string_view kSignatureSuffix = ".minisig";

inline constexpr std::size_t kMaxManifestSize = 64u << 20;
inline constexpr std::size_t kMaxManifestLine = 400;  // longer than any valid line
inline constexpr std::uint32_t kMaxManifestEntrySize = 0x7fffffff;
inline constexpr std::uint64_t kMaxManifestSerial = 0x7fffffffffffffffULL;

struct ManifestEntry {
  std::string path;  // "./" + path
  std::uint32_t size = 0;
  Sha256Digest sha256{};
};

struct Manifest {
  std::string version;
  std::uint64_t serial = 0;
  std::int64_t expires = 0;  // seconds since 1970, UTC
  std::string file_list;     // empty only in version 1, which it is then written as
  std::string channel;       // empty: none
  std::uint32_t dellist_size = 0;
  Sha256Digest dellist_sha256{};
  std::vector<ManifestEntry> archives;
  std::vector<ManifestEntry> files;
};

// The text of MANIFEST in the format above. The caller gives valid values.
std::string ManifestText(const Manifest& manifest);

// Reads TEXT into MANIFEST. False with "line N: reason" in ERROR at the first
// rule broken; MANIFEST is then unspecified.
bool ParseManifest(std::string_view text, Manifest& manifest, std::string& error);

// Takes the archive and file entries of a manifest as they are read, for a
// reader that keeps them in a form of its own. PATH lies in the text read.
class ManifestEntrySink {
 public:
  virtual ~ManifestEntrySink() = default;
  virtual void Add(bool archive, std::string_view path, std::uint32_t size, const Sha256Digest& sha256) = 0;
};

// ParseManifest with every rule checked, but the entries handed to ENTRIES in
// list order instead of kept in MANIFEST, whose lists stay empty: a client
// that holds the text need not hold every path a second time.
bool ParseManifest(std::string_view text, Manifest& manifest, ManifestEntrySink& entries, std::string& error);

// Empty when NAME may be the file list name (channel) of a manifest;
// otherwise why not ("is empty or ...", "may hold only ...").
std::string ManifestFileListProblem(std::string_view name);
std::string ManifestChannelProblem(std::string_view name);

// "YYYY-MM-DDThh:mm:ssZ" for seconds since 1970 (UTC), years 1970 to 9999.
std::string ManifestTime(std::int64_t seconds);

// Hash and equality of paths with the letter case of ASCII letters ignored.
struct FoldedPathHash {
  std::size_t operator()(std::string_view path) const;
};
struct FoldedPathEqual {
  bool operator()(std::string_view a, std::string_view b) const;
};

// The entries of one kind by path, letter case of ASCII letters ignored: a
// table of the paths' hashes, or, should the hashes pile up (an unkeyed hash
// can be made to), the entries in folded order, searched by halves, so that
// building it stays O(n log n) whatever the paths are. Points into ENTRIES,
// which must stay as they are while it is used.
class ManifestLookup {
 public:
  explicit ManifestLookup(const std::vector<ManifestEntry>& entries);
  // COUNT entries kept elsewhere, PATH_OF giving the path of each (by its
  // index); what it refers to must stay as it is while the lookup is used.
  using PathOf = std::function<std::string_view(std::size_t)>;
  ManifestLookup(std::size_t count, PathOf path_of);
  // Null when no entry has that path; of entries with equal paths, the first.
  // Only for a lookup made from ENTRIES.
  const ManifestEntry* Find(std::string_view path) const;
  // The same as an index; the count of entries when none has that path.
  std::size_t FindIndex(std::string_view path) const;
  // The first entry in list order whose path repeats an earlier one's;
  // ENTRIES.size() when none does.
  std::size_t FirstRepeat() const { return m_firstRepeat; }

 private:
  static bool FoldedLess(std::string_view a, std::string_view b);
  void Build();
  void BuildSorted();

  const std::vector<ManifestEntry>* m_entries = nullptr;
  std::size_t m_count;
  PathOf m_pathOf;
  std::vector<std::uint32_t> m_slots;   // entry index + 1 by hash, 0 free; empty when sorted
  std::vector<std::uint32_t> m_sorted;  // entry indexes in folded order
  std::size_t m_firstRepeat;
};
