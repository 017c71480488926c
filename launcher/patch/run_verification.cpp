/*
 * Compares a fetched archive, on disk or in memory, with the size and SHA-256 that the run's
 * verified manifest lists for it.
 */
#include "launcher/patch/run_verification.h"

#include "launcher/patch/manifest_check.h"

RunVerification::RunVerification() : trusted_key_(BuiltInTrustedKey()), channel_(BuiltInChannel()) {}

bool RunVerification::CheckFetchedArchive(const char* archive, const std::string& path,
                                          std::string& why) const {
  // Only the verified manifest counts here: with just a repair manifest set, the archive passes
  // uncompared and WHY is left as it was.
  if (!verified_) return true;
  const std::optional<TreeEntry> entry = verified_->Archive(archive);
  if (!entry) {
    why = "not in the manifest";
    return false;
  }
  return FileMatches(path, entry->size, entry->sha256, why);
}

bool RunVerification::CheckFetchedArchiveBytes(const char* archive, std::string_view bytes,
                                               std::string& why) const {
  if (!verified_) return true;
  const std::optional<TreeEntry> entry = verified_->Archive(archive);
  if (!entry) {
    why = "not in the manifest";
    return false;
  }
  return BytesMatch(bytes, entry->size, entry->sha256, why);
}
