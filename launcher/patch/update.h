// The update object of the patch client.
//
// Implements: cUpdate / cQuorvanelUpdate, which hold everything an update run
// needs (working folder, patch addresses, chosen server, versions, window,
// local file list, update state, transfer object), and their small
// operations SetWorkDir, BeginRun and Cleanup; sFileInfo, one line of a file
// list (the local list keeps its records compact: local_list.h).
//
// The other operations of the update object are declared here and live with
// their areas: server choice beside the transfer code, version check, file
// lists and extraction in their own sources; DownloadFiles, the download loop,
// with the update runs (download_files.cpp). The update runs use the object
// from one worker thread at a time; the window's thread reads only m_nState
// on its own, hence the atomic.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/patch/local_list.h"
#include "launcher/patch/minisign.h"
#include "launcher/patch/net_http.h"
#include "launcher/patch/server_failover.h"
#include "platform/files/bounds.h"
#include "launcher/patch/size_caps.h"
#include "launcher/patch/update_window.h"
#include "platform/clock/clock.h"

inline constexpr std::int32_t STATE_IDLE = 0;
inline constexpr std::int32_t STATE_RUNNING = 1;
inline constexpr std::int32_t STATE_READY = 3;

// Results of DownloadFiles.
inline constexpr int UPDATE_DONE = 0;
inline constexpr int UPDATE_FAILED = 1;
inline constexpr int UPDATE_NO_LIST = 2;
inline constexpr int UPDATE_SELF = 3;
// The update does not fit the free space of the game folder's file system;
// nothing was fetched (m_szStopText says how much is needed and free).
inline constexpr int UPDATE_NO_SPACE = 4;

// One line of a file list.
struct sFileInfo {
  char szName[260] = {};     // "./" + path below the working folder, "/" separated
  char szTime[260] = {};     // last-write time, 14 digits YYYYMMDDhhmmss
  std::int32_t nSize = 0;    // file size in bytes
  std::int32_t nZipSize = 0; // archive size on the server; 0 in the local list
  char szArchive[260] = {};  // "./" + archive path; the file path in the local list
};

using FileInfoList = std::vector<sFileInfo>;
class DownloadList;  // launcher/patch/download_list.h
class FolderLock;    // launcher/patch/folder_lock.h
class VerifiedTree;  // launcher/patch/verified_tree.h

// The name an unpacked file has, beside its target, until it is complete and
// renamed over it: "<target>.unpacking". One left by a killed run is deleted
// by the next (DownloadFacts::leftovers).
inline constexpr const char* kUnpackingSuffix = ".unpacking";

// What BuildDownloadList learns beside the download list: what its files
// need on disk beside the client, from the list's sizes (the largest archive
// that goes to disk rather than memory, which lies beside the client while
// it is unpacked, and what the files grow by over their local copies), and
// the archives and partial downloads of current files that a killed run left
// (local names).
struct DownloadFacts {
  long long largest_archive = 0;
  long long growth = 0;
  std::vector<std::string> leftovers;
};

class cUpdate {
 public:
  virtual ~cUpdate() = default;
  // Remembers WINDOW and reads the process's current folder into the working
  // folder; false when the folder cannot be read (or is 260 bytes or longer).
  virtual bool SetWorkDir(UpdateRunWindow* window) = 0;
  // Deletes the run's temporary files and closes the internet session.
  virtual void Cleanup() = 0;
  // Fetches and unpacks every outdated file of LIST_NAME: UPDATE_DONE,
  // UPDATE_FAILED, UPDATE_NO_LIST or UPDATE_SELF.
  virtual int DownloadFiles(const char* list_name, LocalList& local_list) = 0;
};

class cQuorvanelUpdate : public cUpdate {
 public:
  cQuorvanelUpdate();
  ~cQuorvanelUpdate() override;
  cQuorvanelUpdate(const cQuorvanelUpdate&) = delete;
  cQuorvanelUpdate& operator=(const cQuorvanelUpdate&) = delete;

  bool SetWorkDir(UpdateRunWindow* window) override;
  void Cleanup() override;
  int DownloadFiles(const char* list_name, LocalList& local_list) override;

  // The first step of every run: SetWorkDir, the window to the transfer
  // object, a new internet session, no file list name. True when the session
  // is open. BASE_URL (the version address) is not stored.
  bool BeginRun(UpdateRunWindow* window, const char* base_url);

  // Server choice (echo round-trip time, kept in m_Failover) and its HTTP
  // check. When the chosen address does not answer HTTP (or answers with a
  // server error), ConnectServer tries the others in m_Failover's order and
  // makes the first that answers the chosen one (else the first with a
  // server error); each address that fails is logged, and the one used.
  bool SelectServer();
  bool ConnectServer();

  // Version check.
  bool ReadLocalVersion(const char* launcher_dir);
  bool CheckVersion(const char* base_url);
  bool WriteVersion(const char* version);
  // The serial of the manifest of the last verified update, kept beside the
  // version; 0 when none is stored.
  std::uint64_t ReadManifestSerial();
  bool WriteManifestSerial(std::uint64_t serial);

  // Verified updates (verified_run.cpp), only with a trusted key. Fetches
  // the manifest of m_szFileList and its signature from the chosen patch
  // server and checks them (manifest_check.h), that the manifest is for
  // m_szServerVersion and m_szFileList and of m_Channel; true with
  // m_pVerified set, else false with the reason in REASON and the log line
  // written. Nothing is written to disk.
  bool VerifyManifest(std::string& reason);
  // Without a trusted key, for the check-files run: the manifest of
  // m_szFileList from the chosen patch server, unsigned or not, kept in
  // m_pRepair when it agrees with the version file (version, file list; the
  // channel does not matter), to find damaged files by content. Nothing is refused for it: a missing or
  // unreadable manifest only means no repair. The log says which.
  void LoadRepairManifest();
  // The manifest contents are compared with: the verified one, else the one
  // for repair only; null when the run has neither.
  const VerifiedTree* ContentTree() const { return m_pVerified ? m_pVerified.get() : m_pRepair.get(); }
  // ApplyDeleteList, applied only when the delete list is the manifest's;
  // false with REASON otherwise (nothing is deleted).
  bool ApplyVerifiedDeleteList(const char* base_url, std::string& reason);
  // With a verified manifest: true when the archive file PATH, fetched for
  // the list path ARCHIVE ("./..."), is the one the manifest lists by size
  // and SHA-256, else false with WHY. True without a manifest.
  bool CheckFetchedArchive(const char* archive, const std::string& path, std::string& why);
  // The same for an archive fetched into memory, its BYTES.
  bool CheckFetchedArchiveBytes(const char* archive, std::string_view bytes, std::string& why);

  // File lists. FetchDeleteList only fetches the delete list into the
  // working folder; ApplyDeleteList fetches and applies it.
  bool FetchDeleteList(const char* base_url);
  bool ApplyDeleteList(const char* base_url);
  bool GetFileList(const char* list_name);
  bool BuildDownloadList(const char* list_file, FileInfoList& download_list, const LocalList& local_list,
                         int& total_bytes);
  // The same into the compact list of the download loop, with FACTS when
  // given. Both also take a file as outdated whose content is not the
  // manifest's although its size and time are current, when m_bCheckContent
  // is set and the run has a verified manifest.
  bool BuildDownloadList(const char* list_file, DownloadList& download_list, const LocalList& local_list,
                         int& total_bytes, DownloadFacts* facts = nullptr);
  bool IsOutdated(const sFileInfo& server, const LocalList& local_list);
  bool MakeFolders(const char* path);
  bool DeleteFolderFiles(const char* folder);

  // Extraction and file times (SYSTEMTIME layout). SIZE bounds what the
  // archive's entries may unpack to (see size_caps.h). The archive
  // file ARCHIVE, or the archive BYTES in memory that ARCHIVE names: their
  // entries go where the file lies or would lie, with the same checks and
  // log texts.
  bool UnzipArchive(const char* archive, UnpackSize size = kFileListUnpackSize);
  bool UnzipArchive(const char* archive, std::string_view bytes, UnpackSize size);
  // The working folder as the bound that unpacked files must not leave
  // through a folder link; made again when the working folder changed.
  const platform::files::FolderBounds& WorkDirBounds();
  // Whether FOLDER is the working folder itself, in any spelling.
  bool IsGameFolder(const char* folder);
  bool IsTimeDifferent(const platform::clock::SystemTime& a, const platform::clock::SystemTime& b);
  bool LocalToPatchTime(const platform::clock::SystemTime& local, platform::clock::SystemTime& patch);
  static bool PatchTimeToLocal(const platform::clock::SystemTime& patch, platform::clock::SystemTime& local);
  bool IsTimeOutdated(const sFileInfo& server, const platform::clock::SystemTime& local_time,
                      const platform::clock::SystemTime& server_time);

  // True when FACTS fit the free space of the working folder's file system;
  // else false with the text in m_szStopText, shown and logged.
  bool HasRoomFor(const DownloadFacts& facts);

  // Messages of the update runs to m_hWnd (nothing when it is null).
  void PostStatus(unsigned message, LPARAM lParam, const char* text = nullptr);
  void Notify(unsigned message, WPARAM wParam, LPARAM lParam);

  char m_szWorkDir[260] = {};
  char m_szPatchUrl[MAX_PATCH_URLS][260] = {};
  std::int32_t m_nPatchUrls = 0;
  char m_szServerUrl[260] = {};
  // The other patch servers (indexes into m_szPatchUrl) for an archive the
  // chosen one cannot deliver, fastest echo first; BeginRun resets it.
  ServerFailover m_Failover{m_szPatchUrl, m_nPatchUrls, m_szServerUrl};
  char m_szVersion[260] = {};
  UpdateRunWindow* m_hWnd = nullptr;
  char m_szStatus[1024] = {};
  LocalList m_LocalList;
  std::atomic<std::int32_t> m_nState{STATE_IDLE};
  char m_szFileList[260] = {};
  char m_szServerVersion[260] = {};
  char m_szNoticeUrl[260] = {};
  CNetHttp m_Net;

  // The key the runs check manifests with: the built-in one unless set
  // otherwise; none: nothing is checked, as without manifests.
  std::optional<MinisignPublicKey> m_TrustedKey;
  // The channel of the trees this client takes (BuiltInChannel unless set
  // otherwise); empty: none.
  std::string m_Channel;
  // The manifest of the current run once verified; BeginRun drops it.
  std::unique_ptr<VerifiedTree> m_pVerified;
  // A manifest not verified, used by the check-files run for repair only
  // (LoadRepairManifest); BeginRun drops it.
  std::unique_ptr<VerifiedTree> m_pRepair;
  // The lock of the game folder, when the caller took it before the run (the
  // headless patcher does, before it opens the log); a run takes its own
  // for its time otherwise.
  std::unique_ptr<FolderLock> m_pFolderLock;
  // WorkDirBounds, and the working folder it was made for.
  std::unique_ptr<platform::files::FolderBounds> m_pWorkDirBounds;
  std::string m_WorkDirBoundsRoot;
  // Set by the check-files run, before VerifyManifest (which keeps the
  // manifest's file entries only then): compare contents, not only sizes
  // and times.
  bool m_bCheckContent = false;
  // What made DownloadFiles fail: the address (or file) of the last archive
  // that failed and why; empty when none did.
  std::string m_FailCause;
  // Why DownloadFiles stopped with UPDATE_NO_SPACE.
  char m_szStopText[1024] = {};
  // Why ReadLocalVersion failed, for the status line: the registry store's
  // cause ("Registry store damaged: PATH", ...); logged there too.
  char m_szStoreFailure[1024] = {};
  // The archives in flight share this many bytes: each listed at up to its
  // share is kept in memory from its download to its unpacking (size_caps.h;
  // tests lower it).
  std::int64_t m_nMemoryArchiveCap = kMemoryArchiveCap;
};

// The first-run version text.
inline constexpr const char* kFirstVersion = "First Version.";
