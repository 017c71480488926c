// UpdateThreadProc and CheckFilesThreadProc: one table of steps, run with or
// without the start-up run's early stop, log lines and notice address.
#include "launcher/patch/update_run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "launcher/patch/delete_list.h"
#include "launcher/patch/file_scanner.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/verified_tree.h"
#include "platform/files/files.h"
#include "platform/utf8/utf8.h"

namespace {

using patch_format::kLocalList;

enum class Close { kSend, kPost };

class UpdateRun {
 public:
  UpdateRun(UpdateRunWindow& window, cQuorvanelUpdate& update, bool startup)
      : window_(window), update_(update), startup_(startup) {}

  void Run();

 private:
  void Show(const char* text) { window_.SetStatusText(text, true); }
  // A control file that could not be written: its cause on the status line
  // (and so in the headless patcher's output), whatever box follows.
  void ShowLocalFailure() {
    const std::string& cause = update_.m_Net.LocalFailure();
    if (!cause.empty()) Show(cause.c_str());
  }
  // What failed, with its address and cause, on the status line and in the
  // log, before a box that names no cause.
  void ShowCause(const std::string& cause) {
    if (cause.empty()) return;
    Show(cause.c_str());
    WriteLogFlush("[ERROR] %s\n", cause.c_str());
  }
  std::string ConnectFailure() const;
  void ShowVersion() {
    std::snprintf(version_label_, sizeof version_label_, "Ver %s", update_.m_szVersion);
    window_.SetVersionText(version_label_);
  }
  void SetTimers() {
    window_.SetTimer(win32::TIMER_REFRESH, 100);
    window_.SetTimer(win32::TIMER_DONE, 7000);
  }
  // A failed step: the box, the cleanup where the step has one, the window
  // closed. The update state stays STATE_RUNNING.
  void Fail(const char* box, bool cleanup, Close close) {
    window_.MessageBox(box, kLauncherCaption, win32::MB_OK | win32::MB_ICONWARNING);
    if (cleanup) update_.Cleanup();
    if (close == Close::kSend) {
      window_.Send(win32::WM_CLOSE, 0, 0);
    } else {
      window_.Post(win32::WM_CLOSE, 0, 0);
    }
  }
  void Ready() {
    update_.m_nState = STATE_READY;
    window_.SetFileBar(0);
    window_.SetButtonsEnabled(true);
  }
  // One update per game folder: the caller's lock, or one taken into OWN
  // for the run. False when another run holds the folder (the run has
  // ended); a folder that cannot be locked is updated all the same.
  bool HoldFolder(std::unique_ptr<FolderLock>& own);
  // The steps before the file lists; each false one has ended the run.
  bool FetchDeleteList();
  bool CheckVersion();
  bool IsStorableVersion();
  bool Connect();
  bool Verify();
  // The serial of a verified manifest, stored where the version is.
  void StoreSerial() {
    if (update_.m_pVerified) update_.WriteManifestSerial(update_.m_pVerified->manifest().serial);
  }
  void EndCurrent();
  void EndStartupUpdate();
  void EndCheckFilesUpdate();

  UpdateRunWindow& window_;
  cQuorvanelUpdate& update_;
  const bool startup_;
  char version_label_[1024] = {};
  std::string version_failure_;  // why the version file was not fetched
};

void UpdateRun::Run() {
  // The run is the only writer of the folders it makes: new files in them
  // need no folder read to find other spellings of their names.
  const platform::files::FolderMemory made_folders;
  update_.m_nState = STATE_RUNNING;
  Show("Initailizing Update process...");
  std::unique_ptr<FolderLock> own_lock;
  if (!HoldFolder(own_lock)) return;
  if (!update_.BeginRun(&window_, g_szVersionUrl)) {
    Fail("Initailizing Update process fail.", false, Close::kSend);
    return;
  }
  // Contents are compared only when asked to: the start-up run stays fast
  // (and its manifest keeps no file entries).
  update_.m_bCheckContent = !startup_;

  if (startup_) WriteLog(">>>>>>>>>>> CHECK VERSION : LocalDir[%s]\n", window_.GameDir());
  Show("Checking Version....");
  if (!update_.ReadLocalVersion(window_.GameDir())) {
    if (startup_) WriteLog("[ERROR] No VersionKey and Can't make VersionKey.\n");
    if (update_.m_szStoreFailure[0] != '\0') Show(update_.m_szStoreFailure);
    Fail("Version Check Fail.", false, Close::kSend);
    return;
  }
  ShowVersion();
  if (startup_) WriteLogFlush("Version at REG    [%s]\n", version_label_);

  // With a trusted key nothing is deleted before the manifest is checked,
  // and a current version counts only once it is the manifest's (a frozen
  // version file is noticed by the manifest's expiry). Without one the
  // delete list is fetched first but applied only once the version file was
  // read and a patch server answered: a tree published in part, or a server
  // the run never reached, deletes nothing (nor does a run that ends
  // current without connecting).
  const bool verify = update_.m_TrustedKey.has_value();
  const bool fetched_deletions = !verify && FetchDeleteList();
  const bool current = CheckVersion();
  if (startup_ && current && !verify) {
    EndCurrent();
    return;
  }
  if (!(startup_ && current) && !IsStorableVersion()) return;
  if (!Connect()) return;
  if (fetched_deletions) ApplyDeleteListFile(patch_format::kDeleteList, update_);
  if (verify) {
    if (!Verify()) return;
    if (startup_ && current) {
      EndCurrent();
      return;
    }
  }
  // Without a key the check-files run still finds damaged files by the
  // manifest's hashes: repair, not trust.
  if (!verify && !startup_) update_.LoadRepairManifest();

  Show("Updating Filelist......");
  if (startup_) WriteLog(">>>>>>>>>>> CHECK FILELIST : FileList[%s]\n", update_.m_szFileList);
  update_.m_Net.ClearLastFailure();
  if (!update_.GetFileList(update_.m_szFileList)) {
    ShowLocalFailure();
    ShowCause(update_.m_Net.LastFailure());
    if (startup_) WriteLog("[ERROR] Get FileList from server FAIL !\n");
    Fail("Can't Get Filelist From Update Server. Please Try again.", true, Close::kPost);
    return;
  }

  Show("Making Filelist.....");
  cFileScanner scanner;
  if (!scanner.MakeListFile(kLocalList, "*.*")) {
    Fail("Making Filelist Fail.", true, Close::kPost);
    return;
  }
  if (scanner.ReadListFile(kLocalList, update_.m_LocalList) <= 0) {
    Fail("Reading Filelist Fail.", true, Close::kPost);
    return;
  }

  if (startup_) WriteLog(">>>>>>>>>>> START UPDATE :\n");
  Show("Starting Update.");
  const int result = update_.DownloadFiles(update_.m_szFileList, update_.m_LocalList);
  if (result == UPDATE_FAILED || result == UPDATE_NO_LIST) {
    if (startup_) {
      WriteLogFlush("[ERROR] UPDATE_VERSION_URL !!!\n");
    } else {
      WriteLog("[ERROR] UPDATE FAIL !!!\n");
    }
    ShowCause(update_.m_FailCause);
    Fail("Updating Process Fail. Please Try Again.", true, Close::kPost);
    return;
  }
  if (result == UPDATE_NO_SPACE) {
    Fail(update_.m_szStopText, true, Close::kPost);
    return;
  }
  if (result == UPDATE_SELF) {
    if (startup_) {
      WriteLogFlush("UPDATE NEW VERSION!!!\n");
    } else {
      WriteLog("UPDATE NEW VERSION!!!\n");
    }
    Fail(kLauncherUpdatedText, true, Close::kPost);
    return;
  }
  if (startup_) {
    EndStartupUpdate();
  } else {
    EndCheckFilesUpdate();
  }
}

bool UpdateRun::HoldFolder(std::unique_ptr<FolderLock>& own) {
  const FolderLock* lock = update_.m_pFolderLock.get();
  if (lock == nullptr || lock->folder() != window_.GameDir()) {
    own = std::make_unique<FolderLock>(window_.GameDir());
    lock = own.get();
  }
  switch (lock->state()) {
    case FolderLock::State::kHeld:
      return true;
    case FolderLock::State::kUnguarded:
      WriteLogFlush("[WARNING] %s: the run goes on without its guard against a second update of the folder\n",
                    lock->problem().c_str());
      return true;
    case FolderLock::State::kBusy:
      break;
  }
  // The other run's log is left alone: the status line and the box say it.
  const std::string busy = FolderBusyText(lock->holder_pid());
  Show(busy.c_str());
  Fail(busy.c_str(), false, Close::kSend);
  return false;
}

bool UpdateRun::FetchDeleteList() {
  window_.SetStatusText("Clean Up Client Files...", false);
  const bool fetched = update_.FetchDeleteList(g_szVersionUrl);  // a missing delete list deletes nothing
  ShowLocalFailure();
  return fetched;
}

bool UpdateRun::CheckVersion() {
  Show("Updating Version Information......");
  update_.m_Net.ClearLastFailure();
  const bool current = update_.CheckVersion(g_szVersionUrl);
  version_failure_ = update_.m_Net.LastFailure();
  if (version_failure_.empty()) version_failure_ = update_.m_Net.LocalFailure();
  ShowLocalFailure();
  if (startup_) {
    WriteLogFlush("Version at SERVER [%s]\n", update_.m_szServerVersion);
    WriteLogFlush("INFOURL : (%d)%s\n", static_cast<int>(std::strlen(update_.m_szNoticeUrl)),
                  update_.m_szNoticeUrl);
    window_.SetNoticeUrl(update_.m_szNoticeUrl);
  }
  return current;
}

bool UpdateRun::IsStorableVersion() {
  // The registry keeps text as UTF-16: a version that is not UTF-8 would be
  // stored changed and never compare equal again, so every start would run
  // a whole update. It is refused instead.
  if (platform::utf8::IsValid(update_.m_szServerVersion)) return true;
  WriteLogFlush("[ERROR] Version at SERVER is not UTF-8 text and cannot be stored: [%s]\n",
                update_.m_szServerVersion);
  Show("The server's version is not UTF-8 text.");
  Fail("Version Check Fail.", true, Close::kPost);
  return false;
}

bool UpdateRun::Connect() {
  Show("Connecting Update Server......");
  update_.m_Net.ClearLastFailure();
  if (update_.ConnectServer()) return true;
  if (startup_) WriteLog("[ERROR] Can't connect update server [%s]\n", update_.m_szServerUrl);
  ShowCause(ConnectFailure());
  Fail("Can't Connect Update Server.", true, Close::kPost);
  return false;
}

std::string UpdateRun::ConnectFailure() const {
  const std::string& check = update_.m_Net.LastFailure();
  if (update_.m_nPatchUrls > 0 && !check.empty()) return check;
  // No patch address to try: the version file is what failed.
  if (!version_failure_.empty()) return version_failure_;
  const std::string version = std::string(g_szVersionUrl) + patch_format::kVersionFile;
  if (update_.m_nPatchUrls == 0) {
    // A page that answers every address (an error or index page) has none
    // of the version file's keys.
    return version +
           (update_.m_szServerVersion[0] == '\0' ? ": not a version file" : ": names no patch server");
  }
  return std::string(update_.m_szServerUrl) + ": no answer";
}

bool UpdateRun::Verify() {
  Show(kVerifyingText);
  std::string reason;
  bool verified = update_.VerifyManifest(reason);
  if (verified) {
    window_.SetStatusText("Clean Up Client Files...", false);
    verified = update_.ApplyVerifiedDeleteList(g_szVersionUrl, reason);
    ShowLocalFailure();
  }
  if (verified) return true;
  char box[1024];
  std::snprintf(box, sizeof box, kNotVerifiedText, reason.c_str());
  Fail(box, true, Close::kPost);
  return false;
}

void UpdateRun::EndCurrent() {
  Show("Client is lastest version.");
  StoreSerial();
  update_.m_nState = STATE_READY;
  window_.SetButtonsEnabled(true);
  update_.Cleanup();
  window_.Send(win32::WM_APP, 0, 0);
  SetTimers();
}

void UpdateRun::EndStartupUpdate() {
  update_.WriteVersion(update_.m_szVersion);  // a failure shows at the next start
  StoreSerial();
  update_.Cleanup();
  WriteLogFlush(">>>>>>>>>>> WRITE VERSION STRING : Version [%s]\n", update_.m_szVersion);
  Ready();
  Show("Update Done.!");
  ShowVersion();
  WriteLog("----------- DONE ------------\n");
  SetTimers();
  window_.Send(win32::WM_APP, 0, 0);
}

void UpdateRun::EndCheckFilesUpdate() {
  Show("Update Done.!");
  ShowVersion();
  update_.WriteVersion(update_.m_szVersion);
  StoreSerial();
  update_.Cleanup();
  Ready();
  window_.SetGameStartPressed();
  SetTimers();
  window_.Send(win32::WM_APP, 0, 0);
}

}  // namespace

void UpdateThreadProc(UpdateRunWindow& window, cQuorvanelUpdate& update) {
  UpdateRun(window, update, /*startup=*/true).Run();
}

void CheckFilesThreadProc(UpdateRunWindow& window, cQuorvanelUpdate& update) {
  UpdateRun(window, update, /*startup=*/false).Run();
}
