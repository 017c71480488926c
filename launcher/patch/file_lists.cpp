// File lists of the patch client: the delete list, the server file list, the
// comparison that decides what to fetch, and the folders for fetched files.
//
// Every path that comes from the patch server must stay inside the
// launcher's folder; records and entries that would leave it are skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "launcher/app/update_log.h"
#include "launcher/patch/delete_list.h"
#include "launcher/patch/download_list.h"
#include "launcher/patch/file_info_line.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/inside_path.h"
#include "launcher/patch/line_reader.h"
#include "launcher/patch/local_list.h"
#include "launcher/patch/partial_download.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/token.h"
#include "launcher/patch/update.h"
#include "launcher/patch/verified_tree.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/bounds.h"
#include "platform/files/files.h"
#include "platform/files/folder.h"
#include "platform/files/unique_file.h"

namespace ascii_case = platform::ascii_case;
namespace files = platform::files;
using platform::clock::SystemTime;

namespace {

constexpr std::size_t kListLineSize = 10240;   // read buffer of the server list

const char* WithoutDotSlash(const char* path) { return std::strncmp(path, "./", 2) == 0 ? path + 2 : path; }

// True when PATH names a folder strictly below the one it is relative to:
// at least one component that is neither empty nor ".".
bool NamesSubfolder(const char* path) {
  for (const char* p = path; *p != '\0';) {
    const char* end = p;
    while (*end != '\0' && *end != '/' && *end != '\\') ++end;
    const std::size_t length = static_cast<std::size_t>(end - p);
    if (length > 0 && !(length == 1 && *p == '.')) return true;
    p = *end != '\0' ? end + 1 : end;
  }
  return false;
}

// The game folder the delete list acts in ("." when none is known).
std::string DeleteRoot(const cQuorvanelUpdate& update) {
  return update.m_szWorkDir[0] != '\0' ? update.m_szWorkDir : ".";
}

void LogBehindLink(const char* entry) {
  WriteLogFlush(
      "[WARNING] dellist: %s lies behind a folder link that leads out of the game folder, not touched\n",
      entry);
}

}  // namespace

bool ApplyDeleteListFile(const char* path, cQuorvanelUpdate& update) {
  const files::UniqueFile file(std::fopen(files::resolve(path).c_str(), "r"));
  if (!file) return false;

  const std::string root = DeleteRoot(update);
  const files::FolderBounds bounds(root);
  char line[patch_format::kTextSize];
  LineReader reader(file.get(), line, sizeof line);
  for (LineReader::Result result; (result = reader.Next()) != LineReader::kEnd;) {
    if (result == LineReader::kTooLong) {
      WriteLogFlush("[ERROR] %s line %d: 260 characters or more, skipped\n", path, reader.LineNumber());
      continue;
    }
    const std::size_t length = reader.Length();
    if (length > patch_format::kMaxDeleteLine) continue;
    line[length - 1] = '\0';  // the entry: the line without its last character
    const bool folder = std::strchr(line, '*') != nullptr;
    const char* entry = folder ? line + 1 : line;
    if (!IsInsidePath(entry)) continue;
    if (!folder) {
      // A link is removed itself (unlink), never what it points to.
      const std::string target = files::resolve(root + "/" + entry);
      if (bounds.leads_out(target)) {
        LogBehindLink(entry);
      } else {
        files::delete_file(target);
      }
    } else if (NamesSubfolder(entry)) {
      // Never the launcher's folder itself.
      update.DeleteFolderFiles(entry);
    }
  }
  return true;
}

bool cQuorvanelUpdate::FetchDeleteList(const char* base_url) {
  const std::string local = std::string("/") + patch_format::kDeleteList;
  return m_Net.FetchFile(local.c_str(), patch_format::kDeleteList, m_szWorkDir, base_url, kDeleteListCap);
}

bool cQuorvanelUpdate::ApplyDeleteList(const char* base_url) {
  return FetchDeleteList(base_url) && ApplyDeleteListFile(patch_format::kDeleteList, *this);
}

bool cQuorvanelUpdate::DeleteFolderFiles(const char* folder) {
  const std::string root = DeleteRoot(*this);
  std::string base = files::resolve(root + "/" + folder);
  while (base.size() > root.size() + 1 && base.back() == '/') base.pop_back();
  if (files::FolderBounds(root).leads_out(base)) {
    LogBehindLink(folder);
    return true;
  }
  struct stat st {};
  if (::lstat(base.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The folder is a link: the link goes, what it points to stays.
    if (::unlink(base.c_str()) == 0)
      WriteLogFlush("dellist: %s is a link, removed without what it points to\n", folder);
    return true;
  }
  const auto entries = files::list_folder(base);
  if (!entries) return true;
  for (const files::FolderEntry& entry : *entries) {
    // Sub-folders stay with their contents; read-only files stay too. A link
    // is not a folder here: it is removed itself.
    if (entry.attributes & files::kAttrDirectory) continue;
    files::delete_file(base + "/" + entry.name);
  }
  files::remove_directory(base);
  return true;
}

bool cQuorvanelUpdate::GetFileList(const char* list_name) {
  if (list_name[0] == '\0') return false;
  // The name comes from the version file: it must name a file inside the
  // launcher's folder, and "//" + name + ".zip" must fit a path.
  char archive[260];
  const int length =
      std::snprintf(archive, sizeof archive, "//%s%s", list_name, patch_format::kListArchiveExtension);
  if (!IsInsidePath(list_name) || IsFolderLockPath(list_name) || length < 0 ||
      static_cast<std::size_t>(length) >= sizeof archive) {
    WriteLogFlush("ERROR: %s is not a file list name!\n", list_name);
    return false;
  }
  if (!m_Net.FetchFile(archive + 1, archive + 1, m_szWorkDir, m_szServerUrl, kFileListArchiveCap)) {
    return false;
  }
  std::string why;
  if (!m_Verification.CheckFetchedArchive((std::string(".") + (archive + 1)).c_str(),
                                          std::string(m_szWorkDir) + (archive + 1), why)) {
    WriteLogFlush("ERROR: %s.zip is not the manifest's: %s\n", list_name, why.c_str());
    return false;
  }
  if (!UnzipArchive(archive, kFileListUnpackSize)) return false;

  int first = EOF;
  {
    const files::UniqueFile file(std::fopen(files::resolve(list_name).c_str(), "r"));
    if (!file) {
      WriteLogFlush("ERROR: %s file not found!\n", list_name);
      return false;
    }
    first = std::fgetc(file.get());
  }
  if (first != '.') {
    WriteLogFlush("ERROR: szChecker format error!\n");
    return false;
  }
  return true;
}

namespace {

// The size and time steps of the outdated test for a record with a local
// counterpart.
bool IsLocalFileOutdated(cQuorvanelUpdate& update, const sFileInfo& server, const LocalEntry& local) {
  if (server.nSize != local.nSize) return true;
  return update.IsTimeOutdated(server, local.time, ReadListTime(server.szTime));
}

// With a manifest (verified, or for repair only), the check-files run also
// compares the content of a file whose size and time are current: false when
// it is the manifest's (or the manifest does not list it).
bool IsContentOutdated(const RunVerification& verification, const sFileInfo& server,
                       const LocalEntry& local) {
  const VerifiedTree* tree = verification.ContentTree();
  if (!verification.check_content() || tree == nullptr) return false;
  const std::optional<TreeEntry> entry = tree->File(server.szName);
  if (!entry) return false;
  std::string why;
  if (FileMatches(local.szName, entry->size, entry->sha256, why)) return false;
  WriteLogFlush("[REPAIR] %s: %s, not the manifest's; fetched again\n", local.szName, why.c_str());
  return true;
}

// The leftovers of a killed run among the local files, known by name: the
// archive of a current file (named ".zip", as quorvanel-mkpatch names
// archives), the partial download of it, and any file being unpacked
// ("<target>.unpacking"). A name the server list gives a file is never one.
// Only local files with such names are looked at, so a folder without any
// costs nothing. Local records are known by the index of the first record of
// their name (ASCII case ignored), as LOOKUP finds them.
class LeftoverFinder {
 public:
  LeftoverFinder(const LocalList& list, const LocalLookup& lookup) : m_list(list), m_lookup(lookup) {}
  // The local record INDEX.
  void Consider(std::size_t index) {
    const std::string_view name = m_list.Name(index);
    const bool unpacking = EndsWithNoCase(name, kUnpackingSuffix);
    if (!unpacking && !EndsWithNoCase(name, ".zip") && !EndsWithNoCase(name, kPartialSuffix) &&
        !EndsWithNoCase(name, kGuardSuffix)) {
      return;
    }
    m_candidates.emplace(m_lookup.Find(name), Candidate{false, unpacking});
  }
  // The local record FOUND (LocalLookup::kNone: none) has the name of a file
  // of the server list.
  void ServerFile(std::size_t found) {
    if (m_candidates.empty() || found == LocalLookup::kNone) return;
    if (const auto candidate = m_candidates.find(found); candidate != m_candidates.end())
      candidate->second.listed = true;
  }
  // ARCHIVE is the archive path of a current file.
  void CurrentArchive(const char* archive) {
    if (m_candidates.empty()) return;
    m_name.assign(archive);
    const std::size_t length = m_name.size();
    for (const char* suffix : {"", kPartialSuffix, kGuardSuffix}) {
      m_name.resize(length);
      m_name.append(suffix);
      if (const auto found = m_candidates.find(m_lookup.Find(m_name)); found != m_candidates.end())
        found->second.left = true;
    }
  }
  // The local names of the leftovers.
  void Collect(std::vector<std::string>& names) const {
    for (const auto& [index, candidate] : m_candidates) {
      if (candidate.left && !candidate.listed) names.emplace_back(m_list.Name(index));
    }
  }

 private:
  struct Candidate {
    bool listed = false;
    bool left = false;
  };
  static bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           ascii_case::EqualNoCase(name.substr(name.size() - suffix.size()), suffix);
  }

  const LocalList& m_list;
  const LocalLookup& m_lookup;
  std::unordered_map<std::size_t, Candidate> m_candidates;
  std::string m_name;
};

// Whether the folder of a list path ("./data/ui/main.ini") is reached
// through a link that leads out of the game folder. Records come sorted by
// folder, so the answer for the last folder is kept.
class FolderLinks {
 public:
  explicit FolderLinks(const char* work_dir)
      : m_root(work_dir[0] != '\0' ? work_dir : "."), m_bounds(m_root) {}
  bool LeadsOut(const char* list_path) {
    const std::string_view path = WithoutDotSlash(list_path);
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return false;  // in the game folder itself
    const std::string_view folder = path.substr(0, slash);
    if (m_known && folder == m_folder) return m_answer;
    m_folder.assign(folder);
    m_known = true;
    m_answer = m_bounds.leads_out(files::resolve(m_root + "/" + m_folder) + "/x");
    return m_answer;
  }

 private:
  std::string m_root;
  files::FolderBounds m_bounds;
  std::string m_folder;
  bool m_known = false;
  bool m_answer = false;
};

// BuildDownloadList into a FileInfoList or a DownloadList.
template <typename List>
bool BuildList(cQuorvanelUpdate& update, const char* list_file, List& download_list,
               const LocalList& local_list, int& total_bytes, DownloadFacts* facts) {
  const files::UniqueFile file(std::fopen(files::resolve(list_file).c_str(), "r"));
  if (!file) return false;
  total_bytes = 0;
  long long total = 0;
  download_list.clear();

  // The first local record of a name, ASCII case ignored: the same answer as
  // searching the list from its start for every server record.
  const LocalLookup local_by_name(local_list);
  LeftoverFinder leftovers(local_list, local_by_name);
  if (facts != nullptr) {
    for (std::size_t i = 0; i < local_list.size(); ++i) leftovers.Consider(i);
  }

  FolderLinks links(update.m_szWorkDir);
  std::string line(kListLineSize, '\0');
  LineReader reader(file.get(), line.data(), line.size());
  sFileInfo server;
  for (LineReader::Result result; (result = reader.Next()) != LineReader::kEnd;) {
    if (result == LineReader::kTooLong || !ReadFileInfo(line.data(), reader.Length(), server)) {
      WriteLogFlush("[ERROR] %s line %d: not a file list line shorter than 260 characters, skipped\n",
                    list_file, reader.LineNumber());
      continue;
    }
    if (!IsInsidePath(WithoutDotSlash(server.szName)) || !IsInsidePath(WithoutDotSlash(server.szArchive))) {
      continue;
    }
    if (IsFolderLockPath(server.szName) || IsFolderLockPath(server.szArchive)) {
      WriteLogFlush("[WARNING] %s: the folder's update lock is never fetched, skipped\n", server.szName);
      continue;
    }
    const std::size_t found = local_by_name.Find(server.szName);
    leftovers.ServerFile(found);
    std::optional<LocalEntry> local;
    if (found != LocalLookup::kNone) local = local_list[found];
    const bool outdated = !local || IsLocalFileOutdated(update, server, *local) ||
                          IsContentOutdated(update.m_Verification, server, *local);
    if (outdated && (links.LeadsOut(server.szName) || links.LeadsOut(server.szArchive))) {
      WriteLogFlush("[ERROR] %s: %s lies behind a folder link that leads out of the game folder, skipped\n",
                    list_file, server.szName);
      continue;
    }
    if (outdated) {
      total += server.nZipSize;
      download_list.push_back(server);
      if (facts != nullptr) {
        // Archives the loop keeps in memory take no room on disk.
        if (server.nZipSize > update.m_Limits.memory_archive_cap) {
          facts->largest_archive = std::max<long long>(facts->largest_archive, server.nZipSize);
        }
        const long long local_size = local ? static_cast<std::uint32_t>(local->nSize) : 0;
        facts->growth += std::max<long long>(0, static_cast<long long>(server.nSize) - local_size);
      }
    } else {
      leftovers.CurrentArchive(server.szArchive);
    }
  }
  total_bytes = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
  if (facts != nullptr) leftovers.Collect(facts->leftovers);
  return true;
}

}  // namespace

bool cQuorvanelUpdate::BuildDownloadList(const char* list_file, FileInfoList& download_list,
                                         const LocalList& local_list, int& total_bytes) {
  return BuildList(*this, list_file, download_list, local_list, total_bytes, nullptr);
}

bool cQuorvanelUpdate::BuildDownloadList(const char* list_file, DownloadList& download_list,
                                         const LocalList& local_list, int& total_bytes,
                                         DownloadFacts* facts) {
  return BuildList(*this, list_file, download_list, local_list, total_bytes, facts);
}

bool cQuorvanelUpdate::IsOutdated(const sFileInfo& server, const LocalList& local_list) {
  for (const LocalEntry local : local_list) {
    if (ascii_case::EqualNoCase(local.szName, server.szName)) {
      return IsLocalFileOutdated(*this, server, local);
    }
  }
  return true;
}

bool cQuorvanelUpdate::MakeFolders(const char* path) {
  cFieldReader reader;
  if (!reader.Load(path, std::strlen(path))) return true;
  for (int i = 0; i < reader.nLength; ++i) {
    if (reader.szText[i] == '\\') reader.szText[i] = '/';
  }
  std::string folder;
  char field[cFieldReader::kTextSize];
  // The last field, not ended by "/", is the file name.
  while (reader.GetField(field, '/')) {
    if (std::strcmp(field, "/") == 0) continue;  // an empty component
    // Never a folder outside the launcher's folder.
    if (std::strcmp(field, "..") == 0 || std::strchr(field, ':') != nullptr) return true;
    folder.append(field);
    files::create_directory(folder);
    folder.append("/");
  }
  return true;
}
