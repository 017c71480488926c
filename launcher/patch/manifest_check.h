// The check a run makes of a patch tree's manifest when it trusts a key.
//
// A manifest is taken when it and its signature are there, the signature and
// its trusted comment verify with the trusted key, the text is a manifest,
// it has not expired, its serial is not below the last one this client
// stored after a successful run (a tree served again after a newer one was
// installed is refused), and it is of the tree the run is updating to: the
// version and file list the unsigned version file names, and this client's
// channel (none for none; a manifest written before trees named their file
// list has no channel). The signature is checked before the text is read.
//
// Implements: that decision, its reasons and their log text; the trusted key
// built into the program (CMake option QUORVANEL_TRUSTED_KEY, the public key
// line of a minisign public key file; empty: none) and a key read from a
// minisign public key file; the channel built into the program (CMake option
// QUORVANEL_CHANNEL; empty: none). Does not implement: fetching the two files,
// storing the serial, or comparing fetched files with the manifest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/patch/manifest.h"
#include "launcher/patch/minisign.h"

enum class ManifestProblem {
  kNone,
  kMissing,       // the manifest or its signature was not there
  kBadSignature,  // not signed by the trusted key, or changed since
  kInvalid,       // signed, but not a manifest this client reads
  kExpired,
  kRollback,      // serial below the stored one
  kOtherChannel,  // of another channel than this client's
};

// "missing", "bad signature", "invalid", "expired", "rollback", "other
// channel" ("" for kNone).
const char* ManifestProblemName(ManifestProblem problem);

struct ManifestCheck {
  ManifestProblem problem = ManifestProblem::kMissing;
  Manifest manifest;     // the manifest when problem is kNone
  std::string log_text;  // one log line with its line feed, for either outcome

  bool ok() const { return problem == ManifestProblem::kNone; }
};

// What a run knows of the tree it updates to, and of itself.
struct ManifestRun {
  std::string_view version;       // as the version file announces it
  std::string_view file_list;     // as the version file names it
  std::string_view channel;       // this client's; empty: none
  std::uint64_t last_serial = 0;  // 0 when none is stored
  std::int64_t now = 0;           // seconds since 1970 (UTC)
};

// MANIFEST and SIGNATURE are the fetched files, nullopt when they could not
// be fetched. With ENTRIES, the manifest's entries go there as it is read
// (ParseManifest), and the result's manifest has empty lists.
ManifestCheck CheckManifest(std::optional<std::string_view> manifest,
                            std::optional<std::string_view> signature, const MinisignPublicKey& trusted_key,
                            const ManifestRun& run, ManifestEntrySink* entries = nullptr);

// The checks after the signature's of a manifest read: expiry, serial, tree.
// kNone, or the problem with why in DETAIL.
ManifestProblem CheckManifestForRun(const Manifest& manifest, const ManifestRun& run, std::string& detail);

// Empty when MANIFEST agrees with the version file: its VERSION and, for a
// manifest that names one, its FILE_LIST; otherwise why not.
std::string ManifestVersionFileProblem(const Manifest& manifest, std::string_view version,
                                       std::string_view file_list);

// The channel built into the program; empty: none.
std::string_view BuiltInChannel();

// The key built into the program, when there is one.
std::optional<MinisignPublicKey> BuiltInTrustedKey();

// The key of the minisign public key file at PATH; false with a reason.
bool LoadTrustedKey(const char* path, MinisignPublicKey& key, std::string& error);
