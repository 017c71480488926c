// UpdateThreadProc and CheckFilesThreadProc: one table of steps, run with or
// without the start-up run's early stop, log lines and notice address.
#include "launcher/patch/update_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "launcher/patch/file_scanner.h"
#include "launcher/patch/utf8_text.h"
#include "platform/files/files.h"

namespace {

constexpr const char* kLocalList = "filelist.local";

enum class Close { kSend, kPost };

class cUpdateRun {
 public:
  cUpdateRun(cUpdateWindow& window, cQuorvanelUpdate& update, bool startup)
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
  void ShowVersion() {
    std::snprintf(version_label_, sizeof version_label_, "Ver %s", update_.m_szVersion);
    window_.SetVersionText(version_label_);
  }
  void SetTimers() {
    window_.SetTimer(TIMER_REFRESH, 100);
    window_.SetTimer(TIMER_DONE, 7000);
  }
  // A failed step: the box, the cleanup where the step has one, the window
  // closed. The update state stays STATE_RUNNING.
  void Fail(const char* box, bool cleanup, Close close) {
    window_.MessageBox(box, kLauncherCaption, MB_OK | MB_ICONWARNING);
    if (cleanup) update_.Cleanup();
    if (close == Close::kSend) {
      window_.Send(WM_CLOSE, 0, 0);
    } else {
      window_.Post(WM_CLOSE, 0, 0);
    }
  }
  void Ready() {
    update_.m_nState = STATE_READY;
    window_.SetFileBar(0);
    window_.SetButtonsEnabled(true);
  }
  void EndStartupUpdate();
  void EndCheckFilesUpdate();

  cUpdateWindow& window_;
  cQuorvanelUpdate& update_;
  const bool startup_;
  char version_label_[1024] = {};
};

void cUpdateRun::Run() {
  // The run is the only writer of the folders it makes: new files in them
  // need no folder read to find other spellings of their names.
  const platform::files::FolderMemory made_folders;
  update_.m_nState = STATE_RUNNING;
  Show("Initailizing Update process...");
  if (!update_.BeginRun(&window_, g_szVersionUrl)) {
    Fail("Initailizing Update process fail.", false, Close::kSend);
    return;
  }

  if (startup_) WriteLog(">>>>>>>>>>> CHECK VERSION : LocalDir[%s]\n", window_.GameDir());
  Show("Checking Version....");
  if (!update_.ReadLocalVersion(window_.GameDir())) {
    if (startup_) WriteLog("[ERROR] No VersionKey and Can't make VersionKey.\n");
    Fail("Version Check Fail.", false, Close::kSend);
    return;
  }
  ShowVersion();
  if (startup_) WriteLogFlush("Version at REG    [%s]\n", version_label_);

  window_.SetStatusText("Clean Up Client Files...", false);
  update_.ApplyDeleteList(g_szVersionUrl);  // a missing delete list deletes nothing
  ShowLocalFailure();

  Show("Updating Version Information......");
  const bool current = update_.CheckVersion(g_szVersionUrl);
  ShowLocalFailure();
  if (startup_) {
    WriteLogFlush("Version at SERVER [%s]\n", update_.m_szServerVersion);
    WriteLogFlush("INFOURL : (%d)%s\n", static_cast<int>(std::strlen(update_.m_szNoticeUrl)),
                  update_.m_szNoticeUrl);
    window_.SetNoticeUrl(update_.m_szNoticeUrl);
    if (current) {
      Show("Client is lastest version.");
      update_.m_nState = STATE_READY;
      window_.SetButtonsEnabled(true);
      update_.Cleanup();
      window_.Send(WM_APP, 0, 0);
      SetTimers();
      return;
    }
  }

  // The registry keeps text as UTF-16: a version that is not UTF-8 would be
  // stored changed and never compare equal again, so every start would run
  // a whole update. It is refused instead.
  if (!IsUtf8(update_.m_szServerVersion)) {
    WriteLogFlush("[ERROR] Version at SERVER is not UTF-8 text and cannot be stored: [%s]\n",
                  update_.m_szServerVersion);
    Show("The server's version is not UTF-8 text.");
    Fail("Version Check Fail.", true, Close::kPost);
    return;
  }

  Show("Connecting Update Server......");
  if (!update_.ConnectServer()) {
    if (startup_) WriteLog("[ERROR] Can't connect update server [%s]\n", update_.m_szServerUrl);
    Fail("Can't Connect Update Server.", true, Close::kPost);
    return;
  }

  Show("Updating Filelist......");
  if (startup_) WriteLog(">>>>>>>>>>> CHECK FILELIST : FileList[%s]\n", update_.m_szFileList);
  if (!update_.GetFileList(update_.m_szFileList)) {
    ShowLocalFailure();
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
    Fail("Updating Process Fail. Please Try Again.", true, Close::kPost);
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

void cUpdateRun::EndStartupUpdate() {
  update_.WriteVersion(update_.m_szVersion);  // a failure shows at the next start
  update_.Cleanup();
  WriteLogFlush(">>>>>>>>>>> WRITE VERSION STRING : Version [%s]\n", update_.m_szVersion);
  Ready();
  Show("Update Done.!");
  ShowVersion();
  WriteLog("----------- DONE ------------\n");
  SetTimers();
  window_.Send(WM_APP, 0, 0);
}

void cUpdateRun::EndCheckFilesUpdate() {
  Show("Update Done.!");
  ShowVersion();
  update_.WriteVersion(update_.m_szVersion);
  update_.Cleanup();
  Ready();
  window_.SetGameStartPressed();
  SetTimers();
  window_.Send(WM_APP, 0, 0);
}

}  // namespace

void UpdateThreadProc(cUpdateWindow& window, cQuorvanelUpdate& update) {
  cUpdateRun(window, update, /*startup=*/true).Run();
}

void CheckFilesThreadProc(cUpdateWindow& window, cQuorvanelUpdate& update) {
  cUpdateRun(window, update, /*startup=*/false).Run();
}
