#include "launcher/patch/manifest_check.h"

#include <cstdio>
#include <cstdlib>

#ifndef QUORVANEL_TRUSTED_KEY
#error "QUORVANEL_TRUSTED_KEY must be defined by the build (empty for none)"
#endif

namespace {

ManifestCheck Refuse(ManifestProblem problem, const std::string& detail) {
  ManifestCheck check;
  check.problem = problem;
  check.log_text =
      std::string("[ERROR] Manifest check failed (") + ManifestProblemName(problem) + "): " + detail + "\n";
  return check;
}

}  // namespace

const char* ManifestProblemName(ManifestProblem problem) {
  switch (problem) {
    case ManifestProblem::kNone: return "";
    case ManifestProblem::kMissing: return "missing";
    case ManifestProblem::kBadSignature: return "bad signature";
    case ManifestProblem::kInvalid: return "invalid";
    case ManifestProblem::kExpired: return "expired";
    case ManifestProblem::kRollback: return "rollback";
  }
  return "unknown";
}

ManifestCheck CheckManifest(std::optional<std::string_view> manifest, std::optional<std::string_view> signature,
                            const MinisignPublicKey& trusted_key, std::uint64_t last_serial, std::int64_t now) {
  if (!manifest) return Refuse(ManifestProblem::kMissing, "the patch server has no manifest");
  if (!signature) return Refuse(ManifestProblem::kMissing, "the patch server has no signature of the manifest");
  // Too large to be a manifest: not worth hashing.
  if (manifest->size() > kMaxManifestSize) {
    return Refuse(ManifestProblem::kInvalid, "the manifest is larger than 64 MiB");
  }

  std::string trusted_comment, error;
  if (MinisignVerify(*manifest, *signature, trusted_key, trusted_comment, error) != MinisignResult::kValid) {
    return Refuse(ManifestProblem::kBadSignature, error);
  }
  ManifestCheck check;
  if (!ParseManifest(*manifest, check.manifest, error)) return Refuse(ManifestProblem::kInvalid, error);
  const Manifest& m = check.manifest;
  if (now >= m.expires) {
    return Refuse(ManifestProblem::kExpired,
                  "the manifest expired at " + ManifestTime(m.expires) + " (now " + ManifestTime(now) + ")");
  }
  if (m.serial < last_serial) {
    return Refuse(ManifestProblem::kRollback, "serial " + std::to_string(m.serial) +
                                                  " is below the serial " + std::to_string(last_serial) +
                                                  " of the last update");
  }
  check.problem = ManifestProblem::kNone;
  check.log_text = "Manifest verified : version [" + m.version + "] serial [" + std::to_string(m.serial) +
                   "] expires [" + ManifestTime(m.expires) + "] key [" + MinisignKeyIdText(trusted_key.key_id) +
                   "]\n";
  return check;
}

std::optional<MinisignPublicKey> BuiltInTrustedKey() {
  static constexpr std::string_view kKey = QUORVANEL_TRUSTED_KEY;
  if (kKey.empty()) return std::nullopt;
  MinisignPublicKey key;
  std::string error;
  if (!ParseMinisignPublicKey(kKey, key, error)) {
    // The build checks the option's form; trusting nothing instead would
    // silently turn every check off.
    std::fprintf(stderr, "the built-in trusted key is unusable: %s\n", error.c_str());
    std::abort();
  }
  return key;
}

bool LoadTrustedKey(const char* path, MinisignPublicKey& key, std::string& error) {
  std::string text;
  if (!ReadSmallFile(path, kMaxMinisignFile, text, error)) return false;
  if (!ParseMinisignPublicKeyFile(text, key, error)) {
    error = std::string(path) + ": " + error;
    return false;
  }
  return true;
}
