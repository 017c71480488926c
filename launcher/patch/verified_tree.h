// The manifest of a patch tree once a run has checked it, and the checks of
// fetched and installed files against it.
//
// Implements: VerifiedTree, the checked manifest with its archives and files
// looked up by path (letter case of ASCII letters ignored, as the launcher
// matches names); comparing a file on disk or bytes in memory with an entry
// by size and SHA-256, with a reason for the log when they differ.
//
// Does not implement: fetching or checking the manifest itself
// (manifest_check.h, verified_run.cpp), or deciding what a mismatch does to
// a run (the callers: delete list, file list, download loop, check-files).
#pragma once

#include <string>
#include <string_view>

#include "launcher/patch/manifest.h"

class VerifiedTree {
 public:
  explicit VerifiedTree(Manifest manifest);
  VerifiedTree(const VerifiedTree&) = delete;
  VerifiedTree& operator=(const VerifiedTree&) = delete;

  const Manifest& manifest() const { return manifest_; }
  // Null when the manifest lists no archive (file) of that path ("./...").
  const ManifestEntry* Archive(std::string_view path) const { return archives_.Find(path); }
  const ManifestEntry* File(std::string_view path) const { return files_.Find(path); }

 private:
  Manifest manifest_;  // before the lookups, which point into it
  ManifestLookup archives_;
  ManifestLookup files_;
};

// True when the file at PATH (resolved against what exists) has SIZE bytes
// and the digest SHA256. False with WHY ("size 12, not 10", "SHA-256 ...
// differs", "cannot open ...") otherwise.
bool FileMatches(const std::string& path, std::uint64_t size, const Sha256Digest& sha256, std::string& why);
// The same for BYTES.
bool BytesMatch(std::string_view bytes, std::uint64_t size, const Sha256Digest& sha256, std::string& why);
