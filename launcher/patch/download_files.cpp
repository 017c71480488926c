// DownloadFiles, the download loop of the update runs, and the two ways the
// update object reports to its window, PostStatus and Notify.
//
// Implements: one archive at a time in the order of the server file list
// (with parallel fetches, the requests of the next ones sent ahead),
// three download attempts and three unpack attempts per archive, the
// "./Splash.exe" restart rule with its size check, the entry's log line.
// An archive is kept in memory from its download to its unpacking, unless
// its listed size is above the memory cap: then it is a file in the game
// folder, deleted right after it was unpacked, so the disk never holds more
// than one archive beside the client. An archive must unpack to
// exactly the file's listed size; the splash program's only to at most that,
// since its own size check warns about the rest. Before the first archive:
// leftovers of a killed run removed, and the free space checked. With a
// verified manifest an archive is unpacked only when it is the manifest's;
// one that is not counts as a failed download. An archive the chosen patch
// server does not deliver in its attempts is tried once on each other
// server of the version file, in the order of their echo times, before it
// counts as failed.
//
// Does not implement: the choice of what is outdated (BuildDownloadList), the
// transfer (CNetHttp) or the extraction (UnzipArchive).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/app/update_log.h"
#include "launcher/patch/download_list.h"
#include "launcher/patch/update.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/disk_space.h"
#include "platform/files/files.h"

namespace files = platform::files;

namespace {

constexpr const char* kSplashName = "./Splash.exe";
constexpr const char* kFailText = "Updating Process Fail. Please Try Again.";
constexpr const char* kVirusCaption = "Virus Warning!!";
constexpr const char* kVirusText =
    "파일의 사이즈가 다릅니다. (%s: %d->%d)\n"
    "바이러스의 감염이 의심되며, 정상적으로 게임을 실행이 되지 않을 가능성이 높습니다.\n"
    "바이러스 검사를 실행해 주세요.";
// Retries after the first attempt: three attempts in all.
constexpr int kMaxRetry = 2;

bool IsSplash(const char* name) { return platform::ascii_case::EqualNoCase(name, kSplashName); }

// Every path of an entry is used from its second character on ("/data/a.zip"),
// appended to the launcher's folder: only "./" + path means a file inside it.
bool HasDotSlash(const char* path) { return path[0] == '.' && path[1] == '/'; }

// The size of the file at PATH; false when it cannot be opened for reading.
bool OpenedFileSize(const char* path, long long& size) {
  std::FILE* file = std::fopen(files::resolve(path).c_str(), "rb");
  if (file == nullptr) return false;
  struct stat info {};
  const bool known = ::fstat(::fileno(file), &info) == 0;
  std::fclose(file);
  size = known ? static_cast<long long>(info.st_size) : 0;
  return known;
}

// Runs ATTEMPT once and, while it fails, up to kMaxRetry more times, each
// retry logged ("R ") and shown on UPDATE's window as "NAME RETRY_TEXT, n".
// After the last failure FAIL_LOG goes to the log, the failure text to the
// window, and the answer is false.
template <typename Attempt>
bool WithRetries(cQuorvanelUpdate& update, Attempt attempt, const char* name, const char* retry_text,
                 const char* fail_log) {
  for (int retry = 0; !attempt();) {
    WriteLogRawFlush("R ");
    ++retry;
    std::snprintf(update.m_szStatus, sizeof update.m_szStatus, "%s %s, %d", name, retry_text, retry);
    update.PostStatus(win32::WM_UPDATE_STATUS, 0);
    if (retry > kMaxRetry) {
      WriteLogRawFlush("%s", fail_log);
      update.PostStatus(win32::WM_UPDATE_STATUS, 0, kFailText);
      return false;
    }
  }
  return true;
}

// Megabytes with one decimal for the user.
double Megabytes(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Where an entry's archive is kept from its download to its unpacking.
struct FetchedArchive {
  bool in_memory = false;
  std::string bytes;  // in memory: the archive, empty after a failed download
  std::string failure;  // after a failed download: the address and the cause
};

// Memory above this is given back after an archive; below it the buffer is
// reused, so small archives cost no allocation each.
constexpr std::size_t kKeptBuffer = 8 << 20;

// Fetches ENTRY's archive into FETCHED: into memory when its listed size
// allows, else into its file. With a verified manifest it must then be the
// manifest's archive; bytes that are not are dropped at once.
bool FetchEntry(cQuorvanelUpdate& update, const DownloadEntry& entry, const char* server,
                FetchedArchive& fetched) {
  const char* archive = entry.szArchive + 1;  // "/data/a.zip"
  fetched.in_memory = entry.nZipSize > 0 && entry.nZipSize <= update.m_nMemoryArchiveCap;
  update.m_Net.ClearLastFailure();
  const auto not_fetched = [&] {
    fetched.failure = update.m_Net.LastFailure();
    if (fetched.failure.empty()) fetched.failure = std::string(server) + archive + ": not received";
    return false;
  };
  std::string why;
  if (fetched.in_memory) {
    if (!update.m_Net.FetchArchiveToMemory(archive, archive, server, entry.nZipSize, fetched.bytes)) {
      return not_fetched();
    }
    if (update.CheckFetchedArchiveBytes(entry.szArchive, fetched.bytes, why)) return true;
    fetched.bytes.clear();
  } else {
    if (!update.m_Net.FetchArchive(archive, archive, update.m_szWorkDir, server, entry.nZipSize)) {
      return not_fetched();
    }
    const std::string path = std::string(update.m_szWorkDir) + archive;
    if (update.CheckFetchedArchive(entry.szArchive, path, why)) return true;
  }
  WriteLogRawFlush("MANIFEST(%s) ", why.c_str());
  fetched.failure = std::string(server) + archive + ": not the manifest's archive (" + why + ")";
  return false;
}

// One attempt at ENTRY's archive on each other patch server, fastest echo
// first, until one delivers it; the entry's log line names that server.
bool FetchFromOtherServers(cQuorvanelUpdate& update, const DownloadEntry& entry, FetchedArchive& fetched) {
  for (const int server : update.m_Failover.Servers()) {
    if (FetchEntry(update, entry, update.m_szPatchUrl[server], fetched)) {
      WriteLogRawFlush("SERVED BY[%s] ", update.m_szPatchUrl[server]);
      return true;
    }
  }
  return false;
}

// Unpacks what FetchEntry got for ENTRY.
bool UnpackEntry(cQuorvanelUpdate& update, const DownloadEntry& entry, const FetchedArchive& fetched,
                 UnpackSize size) {
  if (fetched.in_memory) return update.UnzipArchive(entry.szArchive, fetched.bytes, size);
  return update.UnzipArchive(entry.szArchive, size);
}

// After the unpacking: the archive's file deleted, or its memory freed.
void DiscardEntry(cQuorvanelUpdate& update, const DownloadEntry& entry, FetchedArchive& fetched) {
  if (!fetched.in_memory) {
    files::delete_file(std::string(update.m_szWorkDir) + (entry.szArchive + 1));
  } else if (fetched.bytes.capacity() > kKeptBuffer) {
    std::string().swap(fetched.bytes);
  }
}

// Sends the requests of the entries from SENT_UP_TO to LAST (list positions)
// ahead; SENT_UP_TO moves past them.
void SendAhead(cQuorvanelUpdate& update, const DownloadList& entries, std::size_t last,
               std::size_t& sent_up_to) {
  for (; sent_up_to <= last && sent_up_to < entries.size(); ++sent_up_to) {
    // One that cannot go out now is simply fetched at its turn.
    update.m_Net.SendAhead(entries[sent_up_to].szArchive + 1, update.m_szServerUrl);
  }
}

// Requests sent ahead and not taken (after the splash program, say) are
// closed when the loop ends.
class SentAheadGuard {
 public:
  explicit SentAheadGuard(CNetHttp& net) : net_(net) {}
  ~SentAheadGuard() { net_.DropSentAhead(); }
  SentAheadGuard(const SentAheadGuard&) = delete;
  SentAheadGuard& operator=(const SentAheadGuard&) = delete;

 private:
  CNetHttp& net_;
};

}  // namespace

void cQuorvanelUpdate::PostStatus(unsigned message, LPARAM /*lParam*/, const char* text) {
  if (m_hWnd == nullptr) return;
  if (text != nullptr && text != m_szStatus) std::snprintf(m_szStatus, sizeof m_szStatus, "%s", text);
  // Only the status message travels this way.
  if (message != win32::WM_UPDATE_STATUS) return;
  m_hWnd->Send(win32::WM_UPDATE_STATUS, reinterpret_cast<WPARAM>(m_szStatus), 0);
}

void cQuorvanelUpdate::Notify(unsigned message, WPARAM wParam, LPARAM lParam) {
  if (m_hWnd != nullptr) m_hWnd->Send(message, wParam, lParam);
}

int cQuorvanelUpdate::DownloadFiles(const char* list_name, LocalList& local_list) {
  DownloadList downloads;
  int listed_total = 0;  // recounted below without the skipped records
  DownloadFacts facts;
  m_FailCause.clear();
  if (!BuildDownloadList(list_name, downloads, local_list, listed_total, &facts)) {
    m_FailCause = std::string(list_name) + ": the file list cannot be read";
    return UPDATE_NO_LIST;
  }
  for (const std::string& leftover : facts.leftovers) {
    files::set_attributes(leftover, files::kAttrNormal);
    if (files::delete_file(leftover)) WriteLogFlush("Removed %s, left by an earlier run\n", leftover.c_str());
  }

  // A record whose paths do not start with "./" would name a file beside the
  // launcher's folder rather than in it: it is never fetched.
  long long total = 0;
  DownloadList entries;
  entries.reserve(downloads.size());
  for (const DownloadEntry entry : downloads) {
    if (!HasDotSlash(entry.szName) || !HasDotSlash(entry.szArchive)) {
      WriteLogFlush("[ERROR] %s: entry [%s] [%s] is not below \"./\", skipped\n", list_name, entry.szName,
                    entry.szArchive);
      continue;
    }
    total += entry.nZipSize;
    entries.push_back(entry);
  }
  downloads.clear();
  const int count = static_cast<int>(entries.size());
  if (count > 0 && !HasRoomFor(facts)) return UPDATE_NO_SPACE;

  // Totals are carried in 64 bits: clients of 4 GiB and more are common. The
  // log line prints the whole number where the text's "%d" would wrap.
  WriteLogFlush("Download info : CNT[%d], SIZE[%lld]\n", count, total);
  Notify(win32::WM_UPDATE_BEGIN, static_cast<WPARAM>(count), static_cast<LPARAM>(total));

  int failures = 0;
  long long finished = 0;
  int number = 0;
  FetchedArchive fetched;
  // With N parallel fetches the requests of the next archives go out ahead
  // of their turn: the N from the one being fetched on, then, once it is in,
  // the N after it, which arrive while it is unpacked. Each archive is still
  // fetched, checked and unpacked at its turn.
  const std::size_t jobs = static_cast<std::size_t>(m_Net.Parallel());
  std::size_t sent_up_to = 0;  // the first entry whose request has not gone out
  const SentAheadGuard sent_ahead(m_Net);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const DownloadEntry entry = entries[index];
    if (jobs > 1) SendAhead(*this, entries, index + jobs - 1, sent_up_to);
    ++number;
    const char* archive = entry.szArchive + 1;  // "/data/a.zip"
    const char* name = entry.szName + 1;
    WriteLogFlush("<%04d> %60s ", number, archive);
    MakeFolders(archive);

    // The last attempt on the chosen server is followed by the others before
    // the archive counts as failed.
    int attempt = 0;
    const auto fetch = [&] {
      ++attempt;
      if (FetchEntry(*this, entry, m_szServerUrl, fetched)) return true;
      return attempt > kMaxRetry && FetchFromOtherServers(*this, entry, fetched);
    };
    const bool downloaded = WithRetries(*this, fetch, name, "Download ( retry )", "<<<DOWNLOAD FAIL>>> \n");
    if (!downloaded) {
      ++failures;
      m_FailCause = fetched.failure;
      // What the manifest does not vouch for is never unpacked: the unpacking
      // below then finds nothing, as after a download that got nothing.
      if (m_pVerified && !fetched.in_memory) files::delete_file(std::string(m_szWorkDir) + archive);
    }
    if (jobs > 1) SendAhead(*this, entries, index + jobs, sent_up_to);

    // A failed download still goes to the unpacking, which then fails too.
    std::snprintf(m_szStatus, sizeof m_szStatus, "'%s' %s", name, "Decompressing File");
    PostStatus(win32::WM_UPDATE_STATUS, 0);
    WriteLogRawFlush("UNZIP ");

    if (IsSplash(entry.szName)) {
      // One attempt: the restart happens either way.
      UnpackEntry(*this, entry, fetched, {entry.nSize, /*exact=*/false, entry.szName});
      WriteLogRawFlush("SPLASH ");
      if (!fetched.in_memory) {
        files::set_attributes(entry.szArchive, files::kAttrNormal);
        files::delete_file(entry.szArchive);
      }
      long long size = 0;
      if (OpenedFileSize(entry.szName, size) && size != entry.nSize && m_hWnd != nullptr) {
        char text[1024];
        std::snprintf(text, sizeof text, kVirusText, entry.szName, entry.nSize, static_cast<int>(size));
        m_hWnd->MessageBox(text, kVirusCaption, win32::MB_OK | win32::MB_ICONQUESTION);
      }
      // The new splash program fetches the rest at the next start.
      return UPDATE_SELF;
    }

    const auto unzip = [&] {
      return UnpackEntry(*this, entry, fetched, {entry.nSize, /*exact=*/true, entry.szName});
    };
    if (!WithRetries(*this, unzip, name, "Decompressing File ( retry )", "<<<UNZIP FAIL>>> \n")) {
      ++failures;
      // After a failed download the download's cause is the one to name.
      if (downloaded) m_FailCause = std::string(m_szServerUrl) + archive + ": the archive cannot be unpacked";
    }

    DiscardEntry(*this, entry, fetched);
    finished += entry.nZipSize;
    WriteLogRawFlush("SIZE=%d\n", entry.nZipSize);
    Notify(win32::WM_UPDATE_PROGRESS, static_cast<WPARAM>(number), static_cast<LPARAM>(finished));
  }
  return failures > 0 ? UPDATE_FAILED : UPDATE_DONE;
}

bool cQuorvanelUpdate::HasRoomFor(const DownloadFacts& facts) {
  const long long needed = facts.largest_archive + facts.growth;
  const std::optional<std::uint64_t> free = files::free_bytes(m_szWorkDir);
  if (!free) {
    // Not knowing is no reason to refuse: a full disk still shows as such.
    WriteLogFlush("[WARNING] The free space of %s cannot be read (os error %d)\n", m_szWorkDir,
                  files::last_error());
    return true;
  }
  if (needed <= 0 || static_cast<std::uint64_t>(needed) <= *free) return true;
  WriteLogFlush("[ERROR] Not enough disk space in %s: the update needs %lld bytes, %llu are free\n",
                m_szWorkDir, needed, static_cast<unsigned long long>(*free));
  std::snprintf(m_szStopText, sizeof m_szStopText,
                "Not enough disk space. The update needs %.1f MB in %s, and only %.1f MB are free.",
                Megabytes(needed), m_szWorkDir, Megabytes(static_cast<long long>(*free)));
  PostStatus(win32::WM_UPDATE_STATUS, 0, m_szStopText);
  return false;
}
