// DownloadFiles, the download loop of the update runs, and the two ways the
// update object reports to its window, PostStatus and Notify.
//
// Implements: the archives of the server file list fetched in its order on
// the loop's thread (with parallel fetches, the requests of the next ones
// sent ahead), checked and unpacked on up to N worker threads (unpack_pool.h)
// while the next ones are fetched, and applied strictly in the list's order:
// each entry's log line, status texts, retries (three download attempts,
// then each other server once; three unpack attempts), the "./Splash.exe"
// restart rule with its size check, failures and the files renamed into
// place are those of one archive at a time. What a worker prepared for an
// entry is renamed only at its turn; after the splash program, or when the
// loop ends otherwise, what was prepared for later entries is removed. At
// most N archives are in flight, each kept in memory from its download to
// its unpacking unless its listed size is above its share of the memory cap:
// then it is a file in the game folder, deleted right after it was
// unpacked, so the disk holds at most N archives beside the client. An
// archive must unpack to exactly the file's listed size; the splash
// program's only to at most that, since its own size check warns about the
// rest. Before the first archive: leftovers of a killed run removed, and the
// free space checked. With a verified manifest an archive is unpacked only
// when it is the manifest's; one that is not counts as a failed download.
//
// Each entry's log line is written whole once its turn is done (what its
// fetch logged ahead of its turn is held until then), so a killed run's log
// ends with its last whole line.
//
// Does not implement: the choice of what is outdated (BuildDownloadList), the
// transfer (CNetHttp) or the extraction (UnpackArchive).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/patch/download_list.h"
#include "launcher/patch/unpack_pool.h"
#include "launcher/patch/update.h"
#include "launcher/patch/verified_tree.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/disk_space.h"
#include "platform/files/files.h"
#include "platform/files/unique_file.h"

namespace files = platform::files;

namespace {

constexpr const char* kSplashName = "./Splash.exe";
constexpr const char* kFailText = "Updating Process Fail. Please Try Again.";
constexpr const char* kVirusCaption = "Virus Warning!!";
constexpr const char* kVirusText =
    "파일의 사이즈가 다릅니다. (%s: %d->%d)\n"
    "바이러스의 감염이 의심되며, 정상적으로 게임을 실행이 되지 않을 가능성이 높습니다.\n"
    "바이러스 검사를 실행해 주세요.";
bool IsSplash(const char* name) { return platform::ascii_case::EqualNoCase(name, kSplashName); }

// Every path of an entry is used from its second character on ("/data/a.zip"),
// appended to the launcher's folder: only "./" + path means a file inside it.
bool HasDotSlash(const char* path) { return path[0] == '.' && path[1] == '/'; }

// The size of the file at PATH; false when it cannot be opened for reading.
bool OpenedFileSize(const char* path, long long& size) {
  const files::UniqueFile file(std::fopen(files::resolve(path).c_str(), "rb"));
  if (!file) return false;
  struct stat info {};
  const bool known = ::fstat(::fileno(file.get()), &info) == 0;
  size = known ? static_cast<long long>(info.st_size) : 0;
  return known;
}

// Retries after the first attempt: three attempts in all.
constexpr int kMaxRetry = 2;
// The attempts at the chosen server; then each other server once.
constexpr int kChosenAttempts = kMaxRetry + 1;

// Where the status texts of an entry go: to the window at once, or, while
// its fetch runs ahead of its turn, into HELD, to be shown at its turn.
class StatusOut {
 public:
  StatusOut(cQuorvanelUpdate& update, std::vector<std::string>* held) : update_(update), held_(held) {}
  void Show(const char* text) {
    if (held_ != nullptr) {
      held_->emplace_back(text);
      return;
    }
    ShowNow(update_, text);
  }
  void Retry(const char* name, const char* retry_text, int retry) {
    char text[sizeof update_.m_szStatus];
    std::snprintf(text, sizeof text, "%s %s, %d", name, retry_text, retry);
    Show(text);
  }
  static void ShowNow(cQuorvanelUpdate& update, const std::string& text) {
    std::snprintf(update.m_szStatus, sizeof update.m_szStatus, "%s", text.c_str());
    update.PostStatus(win32::WM_UPDATE_STATUS, 0);
  }

 private:
  cQuorvanelUpdate& update_;
  std::vector<std::string>* held_;
};

// Runs ATTEMPT once and, while it fails, up to kMaxRetry more times, each
// retry logged ("R ") and shown as "NAME RETRY_TEXT, n". After the last
// failure FAIL_LOG goes to the log, the failure text to the window, and the
// answer is false.
template <typename Attempt>
bool WithRetries(StatusOut out, Attempt attempt, const char* name, const char* retry_text,
                 const char* fail_log) {
  for (int retry = 0; !attempt();) {
    WriteLogRaw("R ");
    ++retry;
    out.Retry(name, retry_text, retry);
    if (retry > kMaxRetry) {
      WriteLogRawFlush("%s", fail_log);
      out.Show(kFailText);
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
  std::string bytes;    // in memory: the archive, empty after a failed download
  std::string failure;  // after a failed download: the address and the cause
  const char* server = nullptr;  // the server that delivered it
};

// Memory above this is given back after an archive; below it the buffer is
// reused, so small archives cost no allocation each.
constexpr std::size_t kKeptBuffer = 8 << 20;

// The log text and cause of an archive from SERVER that is not the
// manifest's (WHY); its bytes are dropped.
void NotTheManifests(const DownloadEntry& entry, const char* server, const std::string& why,
                     FetchedArchive& fetched) {
  WriteLogRawFlush("MANIFEST(%s) ", why.c_str());
  fetched.failure =
      std::string(server) + (entry.szArchive + 1) + ": not the manifest's archive (" + why + ")";
  fetched.bytes.clear();
}

// Fetches ENTRY's archive from SERVER into FETCHED: into memory when its
// listed size is at most MEMORY_CAP, else into its file. CHECK: with a
// verified manifest it must then be the manifest's archive (bytes that are
// not are dropped at once); without CHECK (null) the worker that unpacks it
// checks.
bool FetchEntry(cQuorvanelUpdate& update, const DownloadEntry& entry, const char* server,
                std::int64_t memory_cap, const RunVerification* check, FetchedArchive& fetched) {
  const char* archive = entry.szArchive + 1;  // "/data/a.zip"
  fetched.in_memory = entry.nZipSize > 0 && entry.nZipSize <= memory_cap;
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
    if (!check || check->CheckFetchedArchiveBytes(entry.szArchive, fetched.bytes, why)) return true;
  } else {
    if (!update.m_Net.FetchArchive(archive, archive, update.m_szWorkDir, server, entry.nZipSize)) {
      return not_fetched();
    }
    const std::string path = std::string(update.m_szWorkDir) + archive;
    if (!check || check->CheckFetchedArchive(entry.szArchive, path, why)) return true;
  }
  NotTheManifests(entry, server, why, fetched);
  return false;
}

// Where an entry's fetch stands among its sources: the chosen server's
// attempts, then each other patch server once, fastest echo first.
struct FetchProgress {
  int source = 0;  // the next one to try
  int retry = 0;   // the retries shown
};

// The server of SOURCE; null when there is none.
const char* SourceServer(cQuorvanelUpdate& update, int source) {
  if (source < kChosenAttempts) return update.m_szServerUrl;
  const std::vector<int>& others = update.m_Failover.Servers();
  const std::size_t other = static_cast<std::size_t>(source - kChosenAttempts);
  return other < others.size() ? update.m_szPatchUrl[others[other]] : nullptr;
}

// After the source before PROGRESS failed: true to try the next, after the
// retry mark and status one attempt shows (the other servers follow the last
// attempt at the chosen one without a mark of their own); false when the
// download failed, its fail mark written.
bool NextSource(cQuorvanelUpdate& update, const DownloadEntry& entry, FetchProgress& progress,
                StatusOut out) {
  const int failed = progress.source - 1;
  if (failed >= kChosenAttempts - 1 && SourceServer(update, failed + 1) != nullptr) return true;
  WriteLogRaw("R ");
  ++progress.retry;
  out.Retry(entry.szName + 1, "Download ( retry )", progress.retry);
  if (progress.retry <= kMaxRetry) return true;
  WriteLogRawFlush("<<<DOWNLOAD FAIL>>> \n");
  out.Show(kFailText);
  return false;
}

// Fetches ENTRY from the source PROGRESS stands at on until one delivers it
// (true) or none is left. An archive from another server names it in the log
// (SERVED_BY without CHECK: its worker's check is still to come).
bool FetchFromSources(cQuorvanelUpdate& update, const DownloadEntry& entry, std::int64_t memory_cap,
                      const RunVerification* check, FetchProgress& progress, StatusOut out,
                      FetchedArchive& fetched, std::string& served_by) {
  while (true) {
    const int source = progress.source++;
    const char* server = SourceServer(update, source);
    if (FetchEntry(update, entry, server, memory_cap, check, fetched)) {
      fetched.server = server;
      if (source >= kChosenAttempts) {
        if (check != nullptr) {
          WriteLogRawFlush("SERVED BY[%s] ", server);
        } else {
          served_by = server;
        }
      }
      return true;
    }
    if (!NextSource(update, entry, progress, out)) return false;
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

// The share of the memory cap of each of JOBS archives in flight.
std::int64_t MemoryCapPerArchive(std::int64_t cap, int jobs) { return cap / std::max(1, jobs); }

// What the disk holds beside the client at most: the JOBS largest archives
// that go to disk rather than memory, all in flight at once.
long long ArchivesOnDisk(const DownloadList& entries, std::int64_t memory_cap, int jobs) {
  std::vector<long long> sizes;
  for (const DownloadEntry entry : entries) {
    if (entry.nZipSize > memory_cap) sizes.push_back(entry.nZipSize);
  }
  const std::size_t kept = std::min(sizes.size(), static_cast<std::size_t>(std::max(1, jobs)));
  std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(kept), sizes.end(),
                    std::greater<>());
  long long total = 0;
  for (std::size_t i = 0; i < kept; ++i) total += sizes[i];
  return total;
}

// An entry from its fetch to its turn.
struct Slot {
  DownloadEntry entry{};
  int number = 0;
  FetchedArchive fetched;
  FetchProgress progress;
  bool downloaded = false;
  std::string fetch_log;              // what its fetch logged
  std::vector<std::string> statuses;  // what its fetch showed
  std::string served_by;
  std::unique_ptr<UnpackPool::Task> task = std::make_unique<UnpackPool::Task>();
};

// The archives in flight and the workers that unpack them. Whatever is not
// applied when it goes (after the splash program, an early return) is
// removed: the workers finish first, then the prepared files go with their
// results and the archives on disk are deleted.
struct InFlight {
  explicit InFlight(int workers) : pool(workers) {}
  ~InFlight() {
    pool.Stop();
    for (const Slot& slot : slots) {
      if (!slot.task->job.in_memory && !slot.task->job.archive_file.empty()) {
        ::unlink(slot.task->job.archive_file.c_str());
      }
    }
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

  UnpackPool pool;
  std::deque<Slot> slots;
};

// What an entry's paths resolve to, looked up once a run where they are the
// same for many entries.
class RunPaths {
 public:
  explicit RunPaths(cQuorvanelUpdate& update)
      : update_(update), bounds_(update.WorkDirBounds()), work_dir_(files::resolve(update.m_szWorkDir)) {
    while (work_dir_.size() > 1 && work_dir_.back() == '/') work_dir_.pop_back();
  }

  // ENTRY's folders made (or found) once a run: none is made again.
  void MakeFolders(const DownloadEntry& entry) {
    const std::string_view archive = entry.szArchive + 1;
    const std::size_t slash = archive.rfind('/');
    if (slash == 0 || slash == std::string_view::npos) return;
    if (made_.emplace(archive.substr(0, slash)).second) update_.MakeFolders(entry.szArchive + 1);
  }

  // JOB's archive file and where its entries go, after its fetch: the
  // archive's file resolved (or its folder, for one in memory), once.
  void Place(const DownloadEntry& entry, UnpackJob& job) {
    std::string path;
    if (!ArchivePath(update_.m_szWorkDir, entry.szArchive, path)) {
      // Nothing to open: the unpacking fails as for a missing archive.
      job.in_memory = true;
      job.bytes.clear();
      return;
    }
    std::string folder;
    if (job.in_memory) {
      const files::SplitPath parts = files::split_path(path);
      const std::string written = parts.drive + parts.dir;
      auto known = folders_.find(written);
      if (known == folders_.end()) known = folders_.emplace(written, files::resolve(written)).first;
      folder = known->second;
    } else {
      job.archive_file = files::resolve(path);
      const files::SplitPath parts = files::split_path(job.archive_file);
      folder = parts.drive + parts.dir;
    }
    job.place.bounds = &bounds_;
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    job.place.in_game_folder = bare == work_dir_;
    // A folder found inside stays inside: the run writes only files.
    if (inside_.count(folder) > 0) {
      job.place.folder_leads_out = false;
    } else if (!bounds_.leads_out(folder + "x")) {
      inside_.insert(folder);
      job.place.folder_leads_out = false;
    }
    job.place.folder = std::move(folder);
  }

 private:
  cQuorvanelUpdate& update_;
  const files::FolderBounds bounds_;  // a copy the workers read
  std::string work_dir_;
  std::unordered_set<std::string> made_;
  std::unordered_map<std::string, std::string> folders_;
  std::unordered_set<std::string> inside_;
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
  // With N parallel fetches, N archives are in flight: each gets its share of
  // the memory cap, and those above it may lie on disk all at once.
  const int jobs = std::max(1, m_Net.Parallel());
  const std::int64_t memory_cap = MemoryCapPerArchive(m_Limits.memory_archive_cap, jobs);
  facts.largest_archive = ArchivesOnDisk(entries, memory_cap, jobs);
  if (count > 0 && !HasRoomFor(facts)) return UPDATE_NO_SPACE;

  // Totals are carried in 64 bits: clients of 4 GiB and more are common. The
  // log line prints the whole number where the text's "%d" would wrap.
  WriteLogFlush("Download info : CNT[%d], SIZE[%lld]\n", count, total);
  Notify(win32::WM_UPDATE_BEGIN, static_cast<WPARAM>(count), static_cast<LPARAM>(total));
  if (count == 0) return UPDATE_DONE;

  int failures = 0;
  long long finished = 0;
  std::vector<std::string> spare_buffers;
  RunPaths paths(*this);
  // The requests of the next archives go out ahead of their turn: the N from
  // the one being fetched on, then, once it is in, the N after it.
  std::size_t sent_up_to = 0;  // the first entry whose request has not gone out
  const SentAheadGuard sent_ahead(m_Net);
  InFlight flight(UnpackPool::WorkersFor(jobs));

  // Fetches the entry at INDEX ahead of its turn and gives it to a worker.
  const auto fetch = [&](std::size_t index) {
    Slot& slot = flight.slots.emplace_back();
    slot.entry = entries[index];
    slot.number = static_cast<int>(index) + 1;
    if (!spare_buffers.empty()) {
      slot.fetched.bytes = std::move(spare_buffers.back());
      spare_buffers.pop_back();
    }
    if (jobs > 1) SendAhead(*this, entries, index + jobs - 1, sent_up_to);
    {
      const LogCapture capture(slot.fetch_log);
      paths.MakeFolders(slot.entry);
      slot.downloaded = FetchFromSources(*this, slot.entry, memory_cap, /*check=*/nullptr, slot.progress,
                                         StatusOut(*this, &slot.statuses), slot.fetched, slot.served_by);
    }
    const char* archive = slot.entry.szArchive + 1;
    // What the manifest does not vouch for is never unpacked: the unpacking
    // then finds nothing, as after a download that got nothing.
    if (!slot.downloaded && m_Verification.verified() && !slot.fetched.in_memory) {
      files::delete_file(std::string(m_szWorkDir) + archive);
    }
    if (jobs > 1) SendAhead(*this, entries, index + jobs, sent_up_to);

    UnpackJob& job = slot.task->job;
    job.index = index;
    job.in_memory = slot.fetched.in_memory;
    job.bytes = std::move(slot.fetched.bytes);
    job.listed_file = slot.entry.szName;
    job.listed_entry = ListedEntry(slot.entry.szArchive, slot.entry.szName);
    job.listed_size = slot.entry.nSize;
    // The splash program: one attempt, the restart happens either way.
    job.exact = !IsSplash(slot.entry.szName);
    job.attempts = job.exact ? kChosenAttempts : 1;
    if (slot.downloaded && m_Verification.verified()) {
      const std::optional<TreeEntry> listed = m_Verification.verified()->Archive(slot.entry.szArchive);
      job.expected = ExpectedArchive{listed.has_value(), listed ? listed->size : 0,
                                     listed ? listed->sha256 : Sha256Digest{}};
    }
    paths.Place(slot.entry, job);
    flight.pool.Submit(*slot.task);
  };

  // Unpacks SLOT's archive at its turn, as one job would: the archives in
  // flight after it are given up first (their results may no longer hold).
  const auto unpack_now = [&](Slot& slot) {
    for (std::size_t i = 1; i < flight.slots.size(); ++i) {
      UnpackPool::Task& later = *flight.slots[i].task;
      flight.pool.Wait(later);
      if (!later.result.not_manifest.empty()) continue;
      flight.pool.Release(later);
      later.result.prepared.Clear();
      later.result.attempts.clear();
      later.result.conflict = true;
    }
    UnpackJob& job = slot.task->job;
    job.expected.reset();
    slot.task->result = RunUnpackJob(job, PreparedFiles(), /*at_once=*/true);
  };

  // Applies the first entry in flight at its turn; false after the splash
  // program.
  const auto apply = [&]() {
    Slot& slot = flight.slots.front();
    const DownloadEntry entry = slot.entry;
    const char* archive = entry.szArchive + 1;
    const char* name = entry.szName + 1;
    UnpackJob& job = slot.task->job;
    flight.pool.Wait(*slot.task);
    UnpackResult& result = slot.task->result;
    // The files are renamed first: one that cannot be is known before
    // anything of the entry is written, and the entry is then unpacked again
    // at once, as one job would.
    bool unpack_again = result.conflict;
    if (result.not_manifest.empty() && !result.conflict && !result.prepared.Commit()) unpack_again = true;
    flight.pool.Release(*slot.task);

    WriteLog("<%04d> %60s ", slot.number, archive);
    WriteLogText(slot.fetch_log, /*flush=*/false);
    for (const std::string& status : slot.statuses) StatusOut::ShowNow(*this, status);
    if (!result.not_manifest.empty()) {
      // Not the manifest's archive: a failed attempt; the next ones are
      // made now.
      NotTheManifests(entry, slot.fetched.server, result.not_manifest, slot.fetched);
      job.bytes.clear();
      // The session's requests may all be out for later archives: those are
      // asked for again at their turn.
      m_Net.DropSentAhead();
      slot.downloaded = NextSource(*this, entry, slot.progress, StatusOut(*this, nullptr)) &&
                        FetchFromSources(*this, entry, memory_cap, &m_Verification, slot.progress,
                                         StatusOut(*this, nullptr), slot.fetched, slot.served_by);
      if (!slot.downloaded && m_Verification.verified() && !slot.fetched.in_memory) {
        files::delete_file(std::string(m_szWorkDir) + archive);
      }
      job.in_memory = slot.fetched.in_memory;
      job.bytes = std::move(slot.fetched.bytes);
      job.archive_file.clear();
      paths.Place(entry, job);
      unpack_again = true;
    } else if (!slot.served_by.empty()) {
      WriteLogRaw("SERVED BY[%s] ", slot.served_by.c_str());
    }
    if (!slot.downloaded) {
      ++failures;
      m_FailCause = slot.fetched.failure;
    }

    // A failed download still goes to the unpacking, which then fails too.
    std::snprintf(m_szStatus, sizeof m_szStatus, "'%s' %s", name, "Decompressing File");
    PostStatus(win32::WM_UPDATE_STATUS, 0);
    WriteLogRaw("UNZIP ");
    if (unpack_again) unpack_now(slot);
    std::size_t next_attempt = 0;
    const auto unzip = [&] {
      if (next_attempt >= result.attempts.size()) return false;
      const UnpackAttempt& attempt = result.attempts[next_attempt++];
      WriteLogText(attempt.log, /*flush=*/false);
      return attempt.ok;
    };

    if (!job.exact) {
      unzip();
      WriteLogRawFlush("SPLASH ");
      if (!job.in_memory) {
        files::set_attributes(entry.szArchive, files::kAttrNormal);
        files::delete_file(entry.szArchive);
        job.archive_file.clear();
      }
      long long size = 0;
      if (OpenedFileSize(entry.szName, size) && size != entry.nSize && m_hWnd != nullptr) {
        char text[1024];
        std::snprintf(text, sizeof text, kVirusText, entry.szName, entry.nSize, static_cast<int>(size));
        m_hWnd->MessageBox(text, kVirusCaption, win32::MB_OK | win32::MB_ICONQUESTION);
      }
      flight.slots.pop_front();
      return false;
    }

    if (!WithRetries(StatusOut(*this, nullptr), unzip, name, "Decompressing File ( retry )",
                     "<<<UNZIP FAIL>>> \n")) {
      ++failures;
      // After a failed download the download's cause is the one to name.
      if (slot.downloaded)
        m_FailCause = std::string(m_szServerUrl) + archive + ": the archive cannot be unpacked";
    }

    // After the unpacking: the archive's file deleted, or its buffer kept
    // for the next one.
    if (!job.in_memory) {
      ::unlink(job.archive_file.c_str());
      job.archive_file.clear();
    } else if (job.bytes.capacity() <= kKeptBuffer) {
      job.bytes.clear();
      spare_buffers.push_back(std::move(job.bytes));
    }
    finished += entry.nZipSize;
    WriteLogRawFlush("SIZE=%d\n", entry.nZipSize);
    Notify(win32::WM_UPDATE_PROGRESS, static_cast<WPARAM>(slot.number), static_cast<LPARAM>(finished));
    flight.slots.pop_front();
    return true;
  };

  const std::size_t in_flight = static_cast<std::size_t>(jobs);
  for (std::size_t next = 0; next < entries.size() || !flight.slots.empty();) {
    if (next < entries.size() && flight.slots.size() < in_flight) {
      fetch(next++);
      // Results already there are applied at once: their memory and disk go.
      while (!flight.slots.empty() && flight.pool.Done(*flight.slots.front().task)) {
        if (!apply()) return UPDATE_SELF;
      }
      continue;
    }
    if (!apply()) return UPDATE_SELF;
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
