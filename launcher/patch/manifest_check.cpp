/*
 * Decides whether a client may act on a fetched manifest. CheckManifest goes from presence and
 * size through the signature and the format to the conditions of this run, and the first failure
 * ends it with a problem code and a log line. CheckManifestForRun compares the parsed manifest
 * with the clock, the last serial, the client's channel and the version file, and can be called
 * without the signature step. The trusted key comes either from the build or from a file.
 */
#include "launcher/patch/manifest_check.h"

#include <cstdio>
#include <cstdlib>

#ifndef QUORVANEL_TRUSTED_KEY
#error "QUORVANEL_TRUSTED_KEY must be defined by the build (empty for none)"
#endif
#ifndef QUORVANEL_CHANNEL
#error "QUORVANEL_CHANNEL must be defined by the build (empty for none)"
#endif

namespace {

// Starts from a fresh ManifestCheck, so a refused manifest's parsed values do not reach the
// caller.
ManifestCheck Refuse(ManifestProblem problem, const std::string& detail) {
  ManifestCheck check;
  check.problem = problem;
  check.log_text =
      std::string("[ERROR] Manifest check failed (") + ManifestProblemName(problem) + "): " + detail + "\n";
  return check;
}

}  // namespace

// The switch has no default, so compilers that check enum switches can point out a new problem
// without a name. The return after it covers values outside the enum.
const char* ManifestProblemName(ManifestProblem problem) {
  switch (problem) {
    case ManifestProblem::kNone: return "";
    case ManifestProblem::kMissing: return "missing";
    case ManifestProblem::kBadSignature: return "bad signature";
    case ManifestProblem::kInvalid: return "invalid";
    case ManifestProblem::kExpired: return "expired";
    case ManifestProblem::kRollback: return "rollback";
    case ManifestProblem::kOtherChannel: return "other channel";
  }
  return "unknown";
}

// With ENTRIES given, entries reach the sink during parsing, before expiry, serial, channel and
// version are compared. The caller must drop them unless the problem is kNone.
ManifestCheck CheckManifest(std::optional<std::string_view> manifest,
                            std::optional<std::string_view> signature, const MinisignPublicKey& trusted_key,
                            const ManifestRun& run, ManifestEntrySink* entries) {
  if (!manifest) return Refuse(ManifestProblem::kMissing, "the patch server has no manifest");
  if (!signature) return Refuse(ManifestProblem::kMissing, "the patch server has no signature of the manifest");
  // Too large to be a manifest: not worth hashing.
  if (manifest->size() > kMaxManifestSize) {
    return Refuse(ManifestProblem::kInvalid, "the manifest is larger than 64 MiB");
  }

  std::string trusted_comment, error;
  // The signature is checked over the raw bytes before any of them are parsed, so the parser sees
  // only text signed with the trusted key.
  if (MinisignVerify(*manifest, *signature, trusted_key, trusted_comment, error) != MinisignResult::kValid) {
    return Refuse(ManifestProblem::kBadSignature, error);
  }
  ManifestCheck check;
  const bool parsed = entries != nullptr ? ParseManifest(*manifest, check.manifest, *entries, error)
                                         : ParseManifest(*manifest, check.manifest, error);
  if (!parsed) return Refuse(ManifestProblem::kInvalid, error);
  if (const ManifestProblem problem = CheckManifestForRun(check.manifest, run, error);
      problem != ManifestProblem::kNone) {
    return Refuse(problem, error);
  }
  const Manifest& m = check.manifest;
  check.problem = ManifestProblem::kNone;
  check.log_text = "Manifest verified : version [" + m.version + "] serial [" + std::to_string(m.serial) +
                   "] expires [" + ManifestTime(m.expires) + "] key [" +
                   MinisignKeyIdText(trusted_key.key_id) + "]" +
                   (m.channel.empty() ? "" : " channel [" + m.channel + "]") + "\n";
  return check;
}

ManifestProblem CheckManifestForRun(const Manifest& m, const ManifestRun& run, std::string& detail) {
  // The expiry second itself already counts as expired.
  if (run.now >= m.expires) {
    detail = "the manifest expired at " + ManifestTime(m.expires) + " (now " + ManifestTime(run.now) + ")";
    return ManifestProblem::kExpired;
  }
  // An equal serial passes, so the same tree can be checked again: after serial 41, 40 is refused,
  // while 41 and 42 are taken.
  if (m.serial < run.last_serial) {
    detail = "serial " + std::to_string(m.serial) + " is below the serial " +
             std::to_string(run.last_serial) + " of the last update";
    return ManifestProblem::kRollback;
  }
  // The channel first: a tree of another channel is that, whatever else differs.
  if (m.channel != run.channel) {
    const auto named = [](std::string_view name) {
      return name.empty() ? std::string("no channel") : "channel [" + std::string(name) + "]";
    };
    detail = "the manifest is for " + named(m.channel) + ", this client takes " + named(run.channel);
    return ManifestProblem::kOtherChannel;
  }
  // An empty detail means that nothing differs, so the text itself decides the result.
  detail = ManifestVersionFileProblem(m, run.version, run.file_list);
  return detail.empty() ? ManifestProblem::kNone : ManifestProblem::kInvalid;
}

// Returns the first mismatch as text, or an empty string when both values agree.
std::string ManifestVersionFileProblem(const Manifest& m, std::string_view version, std::string_view file_list) {
  // The version file is not signed: one of another tree, or an old one
  // served again, must not pass for this manifest's.
  if (m.version != version) {
    return "the manifest is for version [" + m.version + "], the version file announces [" +
           std::string(version) + "]";
  }
  // A manifest written before trees named their file list names none.
  if (!m.file_list.empty() && m.file_list != file_list) {
    return "the manifest is for file list [" + m.file_list + "], the version file names [" +
           std::string(file_list) + "]";
  }
  return {};
}

// Passed on as the run's channel, an empty value makes the client refuse trees that name a
// channel.
std::string_view BuiltInChannel() { return QUORVANEL_CHANNEL; }

std::optional<MinisignPublicKey> BuiltInTrustedKey() {
  static constexpr std::string_view kKey = QUORVANEL_TRUSTED_KEY;
  // No key is a regular configuration and is reported as such, unlike a key that cannot be read,
  // which ends the program below.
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

// Reads at most a small file, bounded by kMaxMinisignFile, and then parses it. KEY is to be used
// only after true.
bool LoadTrustedKey(const char* path, MinisignPublicKey& key, std::string& error) {
  std::string text;
  if (!ReadSmallFile(path, kMaxMinisignFile, text, error)) return false;
  if (!ParseMinisignPublicKeyFile(text, key, error)) {
    // The parser is given only the text, so the path is put before its reason here. The right side
    // is built in full before ERROR is overwritten.
    error = std::string(path) + ": " + error;
    return false;
  }
  return true;
}
