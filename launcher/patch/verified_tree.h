// The manifest of a patch tree once a run has checked it, and the checks of
// fetched and installed files against it.
//
// Implements: VerifiedTree, the checked manifest with its archives and files
// looked up by path (letter case of ASCII letters ignored, as the launcher
// matches names); ManifestPositions, the entries as ParseManifest reads them,
// kept as positions in the manifest's text; comparing a file on disk or bytes
// in memory with an entry by size and SHA-256, with a reason for the log when
// they differ.
// The tree keeps the manifest's text and 12 bytes per entry besides its
// lookups: a manifest of 50,000 files and their archives is about 12 MB of
// text, and holding its entries whole as well took as much again.
//
// Does not implement: fetching or checking the manifest itself
// (manifest_check.h, verified_run.cpp), or deciding what a mismatch does to
// a run (the callers: delete list, file list, download loop, check-files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/patch/manifest.h"

// What a run compares an archive or a file with.
struct TreeEntry {
  std::uint32_t size = 0;
  Sha256Digest sha256{};
};

// The entries of a manifest as ParseManifest hands them over, as positions in
// the text it reads (TEXT below), so that they stay valid when that text is
// moved.
class ManifestPositions : public ManifestEntrySink {
 public:
  explicit ManifestPositions(std::string_view text) : base_(text.data()) {}
  void Add(bool archive, std::string_view path, std::uint32_t size) override;

 private:
  friend class VerifiedTree;
  struct Entry {
    std::uint32_t path;  // offset in the text; a manifest is at most 64 MiB
    std::uint32_t length;
    std::uint32_t size;
  };

  const char* base_;
  std::vector<Entry> archives_;
  std::vector<Entry> files_;
};

class VerifiedTree {
 public:
  // Holds TEXT, the manifest, whose header MANIFEST and ENTRIES ParseManifest
  // read from it (MANIFEST's lists are not used).
  VerifiedTree(std::string text, Manifest manifest, ManifestPositions entries);
  VerifiedTree(const VerifiedTree&) = delete;
  VerifiedTree& operator=(const VerifiedTree&) = delete;

  // The header: version, serial, expiry, tree, delete list.
  const Manifest& manifest() const { return manifest_; }
  // Nothing when the manifest lists no archive (file) of that path ("./...").
  std::optional<TreeEntry> Archive(std::string_view path) const;
  std::optional<TreeEntry> File(std::string_view path) const;

 private:
  using Entry = ManifestPositions::Entry;
  std::string_view PathOf(const Entry& entry) const {
    return std::string_view(text_).substr(entry.path, entry.length);
  }
  std::optional<TreeEntry> Find(const std::vector<Entry>& entries, const ManifestLookup& lookup,
                                std::string_view path) const;

  std::string text_;
  Manifest manifest_;
  std::vector<Entry> archives_;
  std::vector<Entry> files_;
  ManifestLookup archive_lookup_;  // after the entries, which they refer to
  ManifestLookup file_lookup_;
};

// True when the file at PATH (resolved against what exists) has SIZE bytes
// and the digest SHA256. False with WHY ("size 12, not 10", "SHA-256 ...
// differs", "cannot open ...") otherwise.
bool FileMatches(const std::string& path, std::uint64_t size, const Sha256Digest& sha256, std::string& why);
// The same for BYTES.
bool BytesMatch(std::string_view bytes, std::uint64_t size, const Sha256Digest& sha256, std::string& why);
