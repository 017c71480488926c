/*
 * Settles a new manifest's serial, times, channel and signing key in one ManifestPlan, then signs
 * and reports from it. plan_manifest must return true first; signature_file and manifest_summary
 * only read the plan. A failure returns false with the reason in error.
 */
#include "tools/mkpatch/manifest_plan.h"

#include <sodium.h>

#include <algorithm>

#include "launcher/patch/manifest.h"
#include "tools/mkpatch/previous_tree.h"

namespace fs = std::filesystem;

namespace mkpatch {

namespace {

// The serial of the tree at `tree`, or 0 when it has no readable manifest.
std::uint64_t serial_of(const fs::path& tree, const std::string& version_folder) {
  if (tree.empty()) return 0;
  Manifest manifest;
  std::string ignored;  // no tree, or one written before manifests: nothing to pass
  // 0 drops out of the caller's max, so a missing tree sets no lower bound.
  return read_tree_manifest(tree, version_folder, manifest, ignored) ? manifest.serial : 0;
}

}  // namespace

bool plan_manifest(const Settings& settings, const fs::path& out, const fs::path& previous,
                   std::int64_t now, ManifestPlan& plan, std::string& error) {
  const std::uint64_t earlier =
      std::max(serial_of(out, settings.version_folder), serial_of(previous, settings.version_folder));
  // Stops here because earlier + 1 below would pass the limit.
  if (earlier >= kMaxManifestSerial) {
    error = "the old tree's serial " + std::to_string(earlier) + " is the largest there is";
    return false;
  }
  // 0 means no serial was asked for; an equal serial is refused too.
  if (settings.serial != 0 && settings.serial <= earlier) {
    error = "--serial " + std::to_string(settings.serial) + " is not above the serial " + std::to_string(earlier) +
            " of the old tree; launchers that installed it would refuse the new one";
    return false;
  }
  // The clock normally wins, but a second build within the same second still rises: now 1000 and
  // earlier 1000 give 1001.
  plan.serial = settings.serial != 0 ? settings.serial
                                     : std::max<std::uint64_t>(static_cast<std::uint64_t>(now), earlier + 1);
  plan.now = now;
  plan.channel = settings.channel;
  plan.format = settings.manifest_format;
  // Widened before multiplying, so the product is computed in 64 bits; 30 days add 2592000
  // seconds.
  plan.expires = now + static_cast<std::int64_t>(settings.valid_days) * 86400;

  plan.sign = !settings.sign_key.empty();
  if (!plan.sign) return true;
  std::string text;
  if (!ReadSmallFile(settings.sign_key.c_str(), kMaxMinisignFile, text, error)) {
    error = "--sign-key " + error;
    return false;
  }
  const bool read = ParseMinisignSecretKeyFile(text, plan.key, error);
  // Wiped before the result is looked at, so the key text is cleared when parsing fails too.
  sodium_memzero(text.data(), text.size());
  if (!read) error = "--sign-key " + settings.sign_key.string() + ": " + error;
  return read;
}

// Needs plan.sign to be true, since plan.key is not filled otherwise.
std::string signature_file(std::string_view manifest_text, const std::string& file_name,
                           const ManifestPlan& plan) {
  // Uses plan.now, not a fresh clock reading, so the timestamp is the moment the expiry counts
  // from.
  const std::string comment =
      "timestamp:" + std::to_string(plan.now) + "\tfile:" + file_name + "\thashed";
  return MinisignSign(manifest_text, plan.key, comment);
}

std::string manifest_summary(const std::string& manifest_path, const ManifestPlan& plan) {
  std::string line = "manifest " + manifest_path + ": serial " + std::to_string(plan.serial) + ", expires " +
                     ManifestTime(plan.expires) + ", ";
  if (!plan.channel.empty()) line += "channel " + plan.channel + ", ";
  if (plan.sign) {
    line += "signed with key " + MinisignKeyIdText(plan.key.key_id) + " (" + manifest_path +
            std::string(kSignatureSuffix) + ")";
  } else {
    line += "unsigned";
  }
  return line;
}

}  // namespace mkpatch
