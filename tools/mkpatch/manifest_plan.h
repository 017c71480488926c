// What the manifest of a new tree says about itself, and how it is signed,
// decided before anything is written.
//
// Implements: the serial (--serial, else the current time in seconds; in
// either case above the serial of the old tree at --out and of --previous,
// since launchers refuse a serial below one they installed), the expiry
// time, the channel (--channel), reading the signing key, and the signature
// file. Does not
// implement: the manifest's entries (tree_writer.h) or its format
// (launcher/patch/manifest.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/patch/minisign.h"
#include "tools/mkpatch/options.h"

namespace mkpatch {

struct ManifestPlan {
  std::uint64_t serial = 0;
  std::int64_t expires = 0;  // seconds since 1970, UTC
  std::int64_t now = 0;
  std::string channel;  // empty: none
  int format = 2;       // 1: without the file list and channel lines
  bool sign = false;
  MinisignSecretKey key;  // when sign
};

// `out` and `previous` are the trees whose serials the new one must pass
// (either may be empty or hold no tree).
bool plan_manifest(const Settings& settings, const std::filesystem::path& out,
                   const std::filesystem::path& previous, std::int64_t now, ManifestPlan& plan,
                   std::string& error);

// The minisign signature file of `manifest_text`, stored as `file_name`,
// with minisign's own form of trusted comment.
std::string signature_file(std::string_view manifest_text, const std::string& file_name,
                           const ManifestPlan& plan);

// One line for the run's report: where the manifest is, its serial, expiry
// and channel, and the key that signed it.
std::string manifest_summary(const std::string& manifest_path, const ManifestPlan& plan);

}  // namespace mkpatch
