// The check a run makes of a patch tree's manifest when it trusts a key.
//
// A manifest is taken when it and its signature are there, the signature and
// its trusted comment verify with the trusted key, the text is a manifest,
// it has not expired, and its serial is not below the last one this client
// stored after a successful run (a tree served again after a newer one was
// installed is refused). The signature is checked before the text is read.
//
// Implements: that decision, its reasons and their log text; the trusted key
// built into the program (CMake option QUORVANEL_TRUSTED_KEY, the public key
// line of a minisign public key file; empty: none) and a key read from a
// minisign public key file. Does not implement: fetching the two files,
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
};

// "missing", "bad signature", "invalid", "expired", "rollback" ("" for kNone).
const char* ManifestProblemName(ManifestProblem problem);

struct ManifestCheck {
  ManifestProblem problem = ManifestProblem::kMissing;
  Manifest manifest;     // the manifest when problem is kNone
  std::string log_text;  // one log line with its line feed, for either outcome

  bool ok() const { return problem == ManifestProblem::kNone; }
};

// MANIFEST and SIGNATURE are the fetched files, nullopt when they could not
// be fetched. LAST_SERIAL is 0 when none is stored; NOW is seconds since
// 1970 (UTC).
ManifestCheck CheckManifest(std::optional<std::string_view> manifest, std::optional<std::string_view> signature,
                            const MinisignPublicKey& trusted_key, std::uint64_t last_serial, std::int64_t now);

// The key built into the program, when there is one.
std::optional<MinisignPublicKey> BuiltInTrustedKey();

// The key of the minisign public key file at PATH; false with a reason.
bool LoadTrustedKey(const char* path, MinisignPublicKey& key, std::string& error);
