// The steps of a verified update on the update object: the manifest fetched
// and checked, the delete list and the fetched archives compared with it;
// and, without a key, the manifest fetched for repair only.
//
// The manifest and its signature come from the chosen patch server, beside
// the file list, and are held in memory only. A run that trusts a key stops
// before it deletes or fetches anything else when they do not check out.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/update_log.h"
#include "launcher/patch/delete_list.h"
#include "launcher/patch/inside_path.h"
#include "launcher/patch/manifest_check.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/update.h"
#include "launcher/patch/verified_tree.h"

namespace {

constexpr SizeCap kManifestCap{static_cast<std::int64_t>(kMaxManifestSize), "manifest"};
constexpr SizeCap kSignatureCap{static_cast<std::int64_t>(kMaxMinisignFile), "manifest signature"};

std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Refuse(const char* problem, const std::string& detail, std::string& reason) {
  WriteLogFlush("[ERROR] Manifest check failed (%s): %s\n", problem, detail.c_str());
  reason = problem;
  return false;
}

}  // namespace

bool cQuorvanelUpdate::VerifyManifest(std::string& reason) {
  m_pVerified.reset();
  if (!m_TrustedKey) return Refuse("missing", "no key is trusted", reason);
  if (m_szFileList[0] == '\0' || !IsInsidePath(m_szFileList)) {
    return Refuse("missing", std::string("the version file names no usable file list [") + m_szFileList + "]",
                  reason);
  }
  const std::string suffix = "/" + ManifestName(m_szFileList);
  const std::string signature_suffix = suffix + std::string(kSignatureSuffix);

  // A manifest that cannot be fetched for another reason than its absence
  // is missing all the same, but the log says so.
  std::string manifest_text, signature_text;
  const CNetHttp::MemoryFetch manifest =
      m_Net.FetchToMemory(suffix.c_str(), m_szServerUrl, kManifestCap, manifest_text);
  if (manifest == CNetHttp::MemoryFetch::kFailed) {
    return Refuse("missing", "cannot fetch " + std::string(m_szServerUrl) + suffix, reason);
  }
  const CNetHttp::MemoryFetch signature =
      m_Net.FetchToMemory(signature_suffix.c_str(), m_szServerUrl, kSignatureCap, signature_text);
  if (signature == CNetHttp::MemoryFetch::kFailed) {
    return Refuse("missing", "cannot fetch " + std::string(m_szServerUrl) + signature_suffix, reason);
  }
  const auto fetched = [](CNetHttp::MemoryFetch result, const std::string& text) {
    return result == CNetHttp::MemoryFetch::kFetched ? std::optional<std::string_view>(text) : std::nullopt;
  };

  const ManifestRun run{m_szServerVersion, m_szFileList, m_Channel, ReadManifestSerial(), SecondsNow()};
  // The archives are checked as they come; the files only by the check-files
  // run.
  TreeEntries entries(TreeKinds{.archives = true, .files = m_bCheckContent});
  ManifestCheck check = CheckManifest(fetched(manifest, manifest_text), fetched(signature, signature_text),
                                      *m_TrustedKey, run, &entries);
  std::string().swap(manifest_text);  // the entries are copied
  WriteLogFlush("%s", check.log_text.c_str());
  if (!check.ok()) {
    reason = ManifestProblemName(check.problem);
    return false;
  }
  m_pVerified = std::make_unique<VerifiedTree>(std::move(check.manifest), std::move(entries));
  return true;
}

void cQuorvanelUpdate::LoadRepairManifest() {
  m_pRepair.reset();
  const auto skip = [](const std::string& why) {
    WriteLogFlush("unsigned manifest: not used, no repair by content (%s)\n", why.c_str());
  };
  if (m_szFileList[0] == '\0' || !IsInsidePath(m_szFileList)) {
    return skip(std::string("the version file names no usable file list [") + m_szFileList + "]");
  }
  const std::string suffix = "/" + ManifestName(m_szFileList);
  std::string text;
  const CNetHttp::MemoryFetch fetched =
      m_Net.FetchToMemory(suffix.c_str(), m_szServerUrl, kManifestCap, text);
  if (fetched != CNetHttp::MemoryFetch::kFetched) {
    return skip(
        (fetched == CNetHttp::MemoryFetch::kNotFound ? "the patch server has none at " : "cannot fetch ") +
        std::string(m_szServerUrl) + suffix);
  }
  Manifest manifest;
  // Only the files are compared: no archive is checked without a key.
  TreeEntries entries(TreeKinds{.archives = false, .files = true});
  std::string error;
  const bool parsed = ParseManifest(text, manifest, entries, error);
  std::string().swap(text);  // the entries are copied
  if (!parsed) return skip(error);
  // Its channel does not matter: without a key nothing is taken on trust.
  if (const std::string why = ManifestVersionFileProblem(manifest, m_szServerVersion, m_szFileList);
      !why.empty()) {
    return skip(why);
  }
  WriteLogFlush("unsigned manifest: used for repair only (version [%s] serial [%llu])\n",
                manifest.version.c_str(), static_cast<unsigned long long>(manifest.serial));
  m_pRepair = std::make_unique<VerifiedTree>(std::move(manifest), std::move(entries));
}

bool cQuorvanelUpdate::ApplyVerifiedDeleteList(const char* base_url, std::string& reason) {
  const Manifest& manifest = m_pVerified->manifest();
  const std::string local = std::string("/") + patch_format::kDeleteList;
  if (!m_Net.FetchFile(local.c_str(), patch_format::kDeleteList, m_szWorkDir, base_url, kDeleteListCap)) {
    if (manifest.dellist_size == 0) return true;  // an empty list deletes nothing either
    return Refuse("invalid", "the delete list the manifest lists cannot be fetched", reason);
  }
  std::string why;
  if (!FileMatches(m_szWorkDir + local, manifest.dellist_size, manifest.dellist_sha256, why)) {
    return Refuse("invalid", "the delete list is not the manifest's: " + why, reason);
  }
  ApplyDeleteListFile(patch_format::kDeleteList, *this);
  return true;
}

bool cQuorvanelUpdate::CheckFetchedArchive(const char* archive, const std::string& path, std::string& why) {
  if (!m_pVerified) return true;
  const std::optional<TreeEntry> entry = m_pVerified->Archive(archive);
  if (!entry) {
    why = "not in the manifest";
    return false;
  }
  return FileMatches(path, entry->size, entry->sha256, why);
}

bool cQuorvanelUpdate::CheckFetchedArchiveBytes(const char* archive, std::string_view bytes, std::string& why) {
  if (!m_pVerified) return true;
  const std::optional<TreeEntry> entry = m_pVerified->Archive(archive);
  if (!entry) {
    why = "not in the manifest";
    return false;
  }
  return BytesMatch(bytes, entry->size, entry->sha256, why);
}
