// The manifest of a patch tree once a run has checked it, and the checks of
// fetched and installed files against it.
//
// Implements: VerifiedTree, the checked manifest's header with its archives
// and files looked up by path (letter case of ASCII letters ignored, as the
// launcher matches names); TreeEntries, the entries as ParseManifest hands
// them over, each kind kept only when the run compares with it; comparing a
// file on disk or bytes in memory with an entry by size and SHA-256, with a
// reason for the log when they differ.
// An entry costs its path and 48 bytes, not the manifest's text (about 117
// bytes a line) nor a whole ManifestEntry with a string of its own: a
// manifest of 50,000 files and their archives is about 12 MB of text.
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
#include "launcher/patch/text_arena.h"

// What a run compares an archive or a file with.
struct TreeEntry {
  std::uint32_t size = 0;
  Sha256Digest sha256{};
};

// Which entries a run compares with: the archives it fetches (a verified
// run), the files it has (the check-files run).
struct TreeKinds {
  bool archives = true;
  bool files = true;
};

// The entries of a manifest as ParseManifest hands them over, copied (the
// text they come from need not stay); those of a kind not in KINDS are
// dropped.
class TreeEntries : public ManifestEntrySink {
 public:
  explicit TreeEntries(TreeKinds kinds = {}) : kinds_(kinds) {}
  void Add(bool archive, std::string_view path, std::uint32_t size, const Sha256Digest& sha256) override;

 private:
  friend class VerifiedTree;
  struct Item {
    const char* path;  // in texts_
    std::uint32_t length;
    TreeEntry entry;
  };

  TreeKinds kinds_;
  TextArena texts_;
  std::vector<Item> archives_;
  std::vector<Item> files_;
};

class VerifiedTree {
 public:
  // MANIFEST's header (its lists are not used) and the ENTRIES read with it.
  VerifiedTree(Manifest manifest, TreeEntries entries);
  VerifiedTree(const VerifiedTree&) = delete;
  VerifiedTree& operator=(const VerifiedTree&) = delete;

  // The header: version, serial, expiry, tree, delete list.
  const Manifest& manifest() const { return manifest_; }
  // Nothing when the manifest lists no archive (file) of that path ("./...")
  // or its kind was not kept.
  std::optional<TreeEntry> Archive(std::string_view path) const;
  std::optional<TreeEntry> File(std::string_view path) const;

 private:
  using Item = TreeEntries::Item;
  static std::string_view PathOf(const Item& item) { return std::string_view(item.path, item.length); }
  static std::optional<TreeEntry> Find(const std::vector<Item>& items, const ManifestLookup& lookup,
                                       std::string_view path);

  Manifest manifest_;
  TreeEntries entries_;
  ManifestLookup archive_lookup_;  // after the entries, which they refer to
  ManifestLookup file_lookup_;
};

// True when the file at PATH (resolved against what exists) has SIZE bytes
// and the digest SHA256. False with WHY ("size 12, not 10", "SHA-256 ...
// differs", "cannot open ...") otherwise.
bool FileMatches(const std::string& path, std::uint64_t size, const Sha256Digest& sha256, std::string& why);
// The same for BYTES.
bool BytesMatch(std::string_view bytes, std::uint64_t size, const Sha256Digest& sha256, std::string& why);
