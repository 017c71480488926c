// The start-up and check-files runs on a worker thread, as the main window
// starts them, against trees built by quorvanel-mkpatch: every ending, what
// the window is told, the registry version and the temporary files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/update.h"
#include "launcher/patch/update_run.h"
#include "platform/files/unique_file.h"
#include "tests/support/recording_window/recording_window.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/update_log/scoped_update_log.h"
#include "tests/support/wait_until/wait_until.h"
#include "tests/update_runs/patch_site.h"
#include "tools/patch/terminal_window.h"

namespace {

namespace fs = std::filesystem;
using test_support::Differences;
using test_support::InstalledVersion;
using test_support::kServerVersion;
using test_support::PatchSite;
using test_support::RecordingWindow;
using test_support::SetInstalledVersion;
using Kind = RecordingWindow::Kind;
using Proc = void (*)(UpdateRunWindow&, cQuorvanelUpdate&);

const std::vector<std::string> kNone;

std::vector<RecordingWindow::Event> Events(const RecordingWindow& window, Kind kind, unsigned message = 0) {
  std::vector<RecordingWindow::Event> found;
  for (const auto& event : window.events()) {
    if (event.kind == kind && (message == 0 || event.message == message)) found.push_back(event);
  }
  return found;
}

// The texts of the calls of one kind, in order.
std::vector<std::string> Texts(const RecordingWindow& window, Kind kind) {
  std::vector<std::string> texts;
  for (const auto& event : Events(window, kind)) texts.push_back(event.text);
  return texts;
}

// The boxes' texts; every box of a run carries the launcher's caption and the
// warning icon.
std::vector<std::string> Boxes(const RecordingWindow& window) {
  std::vector<std::string> texts;
  for (const auto& event : Events(window, Kind::kMessageBox)) {
    EXPECT_EQ(event.type, win32::MB_OK | win32::MB_ICONWARNING);
    const std::string caption = std::string(kLauncherCaption) + "\n";
    EXPECT_EQ(event.text.rfind(caption, 0), 0u) << event.text;
    texts.push_back(event.text.substr(caption.size()));
  }
  return texts;
}

// What the status line shows when the first box comes up.
std::string StatusAtBox(const RecordingWindow& window) {
  std::string status;
  for (const auto& event : window.events()) {
    if (event.kind == Kind::kMessageBox) return status;
    const bool sent = event.kind == Kind::kSend && event.message == win32::WM_UPDATE_STATUS;
    if (event.kind == Kind::kStatusText || sent) status = event.text;
  }
  return status;
}

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.AddClientFile("a.txt", "first file\n");
    site_.AddClientFile("data/ui/b.ini", "[ui]\nwidth=1024\n");
    site_.AddClientFile("data/c.dat", std::string(250000, 'c'));
    std::snprintf(g_szVersionUrl, sizeof g_szVersionUrl, "%s", site_.version_url().c_str());
  }
  void TearDown() override { ::chdir("/"); }

  // Runs PROC on a worker thread with WINDOW and UPDATE and waits for it.
  static void RunOnWorker(Proc proc, UpdateRunWindow& window, cQuorvanelUpdate& update) {
    std::thread worker([&] { proc(window, update); });
    worker.join();
  }
  void Run(Proc proc) { RunOnWorker(proc, window_, update_); }

  std::string Log() const { return log_.Text(); }
  std::vector<std::string> GameDifferences() const {
    return Differences(site_.GameFiles(), test_support::Snapshot(site_.client()));
  }

  // A failed run: its one box, the window closed by a posted WM_CLOSE, the
  // state left running, no temporary file.
  void ExpectFailedEnding(const RecordingWindow& window, const std::string& box) {
    EXPECT_EQ(Boxes(window), std::vector<std::string>{box});
    EXPECT_EQ(Events(window, Kind::kPost, win32::WM_CLOSE).size(), 1u);
    EXPECT_TRUE(Events(window, Kind::kSend, win32::WM_CLOSE).empty());
    EXPECT_TRUE(Events(window, Kind::kSend, win32::WM_APP).empty());
    EXPECT_EQ(update_.m_nState, STATE_RUNNING);
    EXPECT_EQ(site_.LeftTemporaries(), kNone);
  }

  test_support::TempRegistry registry_;
  PatchSite site_;
  test_support::ScopedUpdateLog log_{site_.game()};  // in the game folder, as the runs keep it
  RecordingWindow window_{site_.game()};
  cQuorvanelUpdate update_;
};

TEST_F(UpdateRunTest, FreshFolderReachesTheServerState) {
  site_.Publish(kServerVersion, {"--notice", "http://127.0.0.1/notice"});

  Run(UpdateThreadProc);

  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_EQ(update_.m_nState, STATE_READY);
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
  EXPECT_EQ(Texts(window_, Kind::kStatusText),
            (std::vector<std::string>{"Initailizing Update process...", "Checking Version....",
                                      "Clean Up Client Files...", "Updating Version Information......",
                                      "Connecting Update Server......", "Updating Filelist......",
                                      "Making Filelist.....", "Starting Update.", "Update Done.!"}));
  EXPECT_EQ(Texts(window_, Kind::kVersionText), (std::vector<std::string>{"Ver First Version.", "Ver 1.0.1"}));
  EXPECT_EQ(Texts(window_, Kind::kNoticeUrl), std::vector<std::string>{"http://127.0.0.1/notice"});
  EXPECT_EQ(Boxes(window_), kNone);
  EXPECT_EQ(Events(window_, Kind::kSend, win32::WM_APP).size(), 1u);
  EXPECT_TRUE(Events(window_, Kind::kPost, win32::WM_CLOSE).empty());
  const auto begin = window_.sent(win32::WM_UPDATE_BEGIN);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].wParam, 3u);
  const auto progress = window_.sent(win32::WM_UPDATE_PROGRESS);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[2].lParam, begin[0].lParam);
  const auto timers = Events(window_, Kind::kTimer);
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[0].message, win32::TIMER_REFRESH);
  EXPECT_EQ(timers[0].lParam, 100);
  EXPECT_EQ(timers[1].message, win32::TIMER_DONE);
  EXPECT_EQ(timers[1].lParam, 7000);

  const std::string log = Log();
  for (const std::string& line :
       {std::string(" >>>>>>>>>>> CHECK VERSION : LocalDir[") + site_.game() + "]\n",
        std::string(" Version at REG    [Ver First Version.]\n"), std::string(" Version at SERVER [1.0.1]\n"),
        std::string(" INFOURL : (23)http://127.0.0.1/notice\n"),
        std::string(" >>>>>>>>>>> CHECK FILELIST : FileList[filelist]\n"),
        std::string(" Download info : CNT[3], SIZE[") + std::to_string(begin[0].lParam) + "]\n",
        std::string(" >>>>>>>>>>> WRITE VERSION STRING : Version [1.0.1]\n"),
        std::string(" ----------- DONE ------------\n")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A run may start while the current folder is gone (an earlier run's folder,
// deleted since): the run works in the launcher's folder all the same.
TEST_F(UpdateRunTest, CurrentFolderThatIsGoneDoesNotStopTheRun) {
  site_.Publish();
  {
    const test_support::TempDir gone("qv-gone");
    ASSERT_EQ(::chdir(gone.path().c_str()), 0);
  }  // removed while it is the current folder

  Run(UpdateThreadProc);

  EXPECT_EQ(Boxes(window_), kNone);
  EXPECT_EQ(update_.m_nState, STATE_READY);
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
}

TEST_F(UpdateRunTest, CurrentVersionEndsWithoutContactingAPatchServer) {
  site_.Publish();
  SetInstalledVersion(kServerVersion);

  Run(UpdateThreadProc);

  EXPECT_EQ(Texts(window_, Kind::kStatusText).back(), "Client is lastest version.");
  EXPECT_EQ(update_.m_nState, STATE_READY);
  EXPECT_EQ(site_.server().requests("/patch"), 0);
  EXPECT_EQ(site_.server().requests("/patch/filelist.zip"), 0);
  EXPECT_TRUE(window_.sent(win32::WM_UPDATE_BEGIN).empty());
  EXPECT_EQ(Events(window_, Kind::kSend, win32::WM_APP).size(), 1u);
  EXPECT_EQ(Events(window_, Kind::kTimer).size(), 2u);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
  EXPECT_EQ(site_.GameFiles().size(), 0u);
}

TEST_F(UpdateRunTest, CheckFilesComparesEveryFileWhateverTheVersions) {
  site_.Publish();
  Run(UpdateThreadProc);
  ASSERT_EQ(GameDifferences(), kNone);

  // Current: the list is fetched and compared, nothing is outdated.
  RecordingWindow current(site_.game());
  RunOnWorker(CheckFilesThreadProc, current, update_);
  EXPECT_EQ(site_.server().requests("/patch/filelist.zip"), 2);
  const auto begin = current.sent(win32::WM_UPDATE_BEGIN);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].wParam, 0u);
  EXPECT_EQ(begin[0].lParam, 0);
  EXPECT_TRUE(current.sent(win32::WM_UPDATE_PROGRESS).empty());
  EXPECT_EQ(Texts(current, Kind::kStatusText).back(), "Update Done.!");
  EXPECT_EQ(Events(current, Kind::kGameStartPressed).size(), 1u);
  EXPECT_TRUE(Events(current, Kind::kNoticeUrl).empty());
  EXPECT_EQ(update_.m_nState, STATE_READY);

  // A file changed on disk since: only it comes again.
  site_.AddGameFile("data/ui/b.ini", "[ui]\n");
  RecordingWindow damaged(site_.game());
  RunOnWorker(CheckFilesThreadProc, damaged, update_);
  ASSERT_EQ(damaged.sent(win32::WM_UPDATE_BEGIN).size(), 1u);
  EXPECT_EQ(damaged.sent(win32::WM_UPDATE_BEGIN)[0].wParam, 1u);
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
  // The check-files run writes none of the start-up run's step lines.
  const std::string log = Log();
  std::size_t count = 0;
  for (std::size_t at = 0; (at = log.find("CHECK FILELIST", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(UpdateRunTest, NothingOutdatedStillStoresTheServerVersion) {
  site_.Publish();
  // The game folder already holds the client's files with their times.
  for (const auto& [name, bytes] : test_support::Snapshot(site_.client())) site_.AddGameFile(name, bytes);
  SetInstalledVersion("1.0.0");

  Run(UpdateThreadProc);

  const auto begin = window_.sent(win32::WM_UPDATE_BEGIN);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].wParam, 0u);
  EXPECT_EQ(begin[0].lParam, 0);
  EXPECT_TRUE(window_.sent(win32::WM_UPDATE_PROGRESS).empty());
  EXPECT_EQ(Texts(window_, Kind::kStatusText).back(), "Update Done.!");
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
}

TEST_F(UpdateRunTest, ArchiveThatNeverDownloadsFailsTheRunAndKeepsTheVersion) {
  site_.Publish();
  site_.server().set_reply("/patch/a.txt.zip", {.status = 404, .body = "gone"});
  SetInstalledVersion("1.0.0");

  Run(UpdateThreadProc);

  ExpectFailedEnding(window_, "Updating Process Fail. Please Try Again.");
  EXPECT_EQ(InstalledVersion(), "1.0.0");
  EXPECT_EQ(GameDifferences(), std::vector<std::string>{"a.txt"});  // the others arrived
  EXPECT_EQ(window_.sent_texts(win32::WM_UPDATE_STATUS).size(), 11u);
  EXPECT_NE(Log().find(" [ERROR] UPDATE_VERSION_URL !!!\n"), std::string::npos);
  const std::string cause = site_.server().url("/patch") + "/a.txt.zip: HTTP 404 Not Found";
  EXPECT_EQ(StatusAtBox(window_), cause);
  EXPECT_NE(Log().find(" [ERROR] " + cause + "\n"), std::string::npos) << Log();
}

TEST_F(UpdateRunTest, SplashListedThirdRestartsAndTheNextStartFetchesTheRest) {
  site_.AddClientFile("Splash.exe", "splash program");
  site_.Publish();
  std::vector<std::string> lines = site_.ListLines();
  ASSERT_EQ(lines.size(), 4u);
  std::rotate(lines.begin(), lines.begin() + 1, lines.begin() + 3);  // Splash.exe third
  site_.WriteList(lines);

  Run(UpdateThreadProc);

  ExpectFailedEnding(window_, kLauncherUpdatedText);
  EXPECT_EQ(InstalledVersion(), "First Version.");
  EXPECT_EQ(window_.sent(win32::WM_UPDATE_PROGRESS).size(), 2u);
  EXPECT_EQ(GameDifferences().size(), 1u);  // the entry after the splash program
  EXPECT_NE(Log().find(" UPDATE NEW VERSION!!!\n"), std::string::npos);

  // The launcher starts again: a new process, a new update object.
  cQuorvanelUpdate restarted;
  RecordingWindow next(site_.game());
  RunOnWorker(UpdateThreadProc, next, restarted);
  EXPECT_EQ(restarted.m_nState, STATE_READY);
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
}

TEST_F(UpdateRunTest, VersionFileThatCannotBeFetchedCannotConnect) {
  site_.Publish();
  site_.server().set_reply("/version/version", {.status = 404, .body = "gone"});
  SetInstalledVersion("1.0.0");

  Run(UpdateThreadProc);

  ExpectFailedEnding(window_, "Can't Connect Update Server.");
  EXPECT_EQ(InstalledVersion(), "1.0.0");
  EXPECT_EQ(site_.server().requests("/patch"), 0);
  EXPECT_NE(Log().find(" [ERROR] Can't connect update server []\n"), std::string::npos);
  EXPECT_EQ(StatusAtBox(window_), site_.version_url() + "version: HTTP 404 Not Found");
}

// The launcher's run and the headless patcher on one folder, each started
// while the other waits for a slow server: the second names the first's
// process and ends (the launcher's run on its status line and in a box,
// then the window closes) without touching the folder or the log.
TEST_F(UpdateRunTest, ALauncherRunAndAPatcherNeverUpdateOneFolderAtOnce) {
  site_.AddClientFile("big.bin", test_support::Noise(1 << 20));
  site_.Publish();
  const std::string lock = site_.game() + "/" + kFolderLockName;
  const auto busy = [](long pid) {
    return "Another update of this folder is running (process " + std::to_string(pid) +
           "). Please Try Again Later.";
  };
  const auto reaches_the_large_archive = [&](long pid) {
    return test_support::WaitUntil(
        [&] {
          return test_support::ReadFile(lock) == std::to_string(pid) + "\n" &&
                 site_.server().bytes_sent("/patch/big.bin.zip") > 0;
        },
        std::chrono::seconds(60));
  };
  const std::vector<std::string> patcher = {test_support::BuiltProgram("quorvanel-patch"), "--version-url",
                                            site_.version_url(), site_.game()};

  // The launcher's run holds the folder; a patcher comes.
  site_.server().set_pace(200);  // per 256 KiB of the archive, until released
  std::thread worker([&] { UpdateThreadProc(window_, update_); });
  const bool reached = reaches_the_large_archive(::getpid());
  const test_support::ProgramResult refused = test_support::RunProgram(patcher);
  site_.server().set_pace(0);
  worker.join();
  ASSERT_TRUE(reached) << "the launcher's run never got to the large archive";
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quorvanel-patch: " + site_.game() + ": " + busy(::getpid()) + "\n");
  EXPECT_EQ(update_.m_nState, STATE_READY);
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_FALSE(fs::exists(lock));
  const std::string log = Log();
  EXPECT_EQ(log.find(" >>>>>>>>>>> CHECK VERSION : LocalDir["), 17u) << log;  // the first line
  EXPECT_NE(log.find(" ----------- DONE ------------\n"), std::string::npos) << log;

  // A patcher holds the folder; the launcher's next run comes.
  site_.AddClientFile("big.bin", test_support::Noise(1 << 20, 2), 1700003600);
  site_.Publish("1.0.2");
  site_.server().set_pace(200);
  const pid_t holder = test_support::StartProgram(patcher);
  const bool held = reaches_the_large_archive(holder);
  RecordingWindow second(site_.game());
  cQuorvanelUpdate launcher;
  if (held) RunOnWorker(UpdateThreadProc, second, launcher);
  site_.server().set_pace(0);
  EXPECT_EQ(test_support::WaitProgram(holder), 0);
  ASSERT_TRUE(held) << "the patcher never got to the large archive";
  EXPECT_EQ(Texts(second, Kind::kStatusText),
            (std::vector<std::string>{"Initailizing Update process...", busy(holder)}));
  EXPECT_EQ(Boxes(second), std::vector<std::string>{busy(holder)});
  EXPECT_EQ(Events(second, Kind::kSend, win32::WM_CLOSE).size(), 1u);
  EXPECT_EQ(launcher.m_nState, STATE_RUNNING);
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), "1.0.2");
  EXPECT_EQ(site_.server().requests("/version/version"), 2);  // one per run that held the folder
}

// The delete list comes from the version address, but what it names is
// deleted only once the version file was read and a patch server answered:
// a tree published in part, or a patch server that is down, costs the
// player no file. A run that ends current never connects and deletes
// nothing either.
TEST(DeleteListTest, AppliedOnlyAfterAPatchServerAnswered) {
  struct Row {
    const char* name;
    std::function<void(PatchSite&)> fault;
    const char* installed;
    const char* ending;  // the last status line, or the box
    bool deleted;
  };
  const std::vector<Row> rows = {
      {"version file missing",
       [](PatchSite& s) { s.server().set_reply("/version/version", {.status = 404, .body = "gone"}); },
       "1.0.0", "Can't Connect Update Server.", false},
      {"patch server down",
       [](PatchSite& s) {
         test_support::RawHttpServer gone;
         const std::string address = gone.url("/patch");
         gone.Stop();
         const std::string file = s.tree() + "/version/version";
         std::string text = test_support::ReadFile(file);
         const std::size_t at = text.find("patch=");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, text.find('\n', at) - at, "patch=" + address);
         test_support::WriteFile(file, text);
       },
       "1.0.0", "Can't Connect Update Server.", false},
      {"version current", [](PatchSite&) {}, kServerVersion, "Client is lastest version.", false},
      {"update", [](PatchSite&) {}, "1.0.0", "Update Done.!", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempRegistry registry;
    PatchSite site;
    site.AddClientFile("a.txt", "first file\n");
    test_support::WriteFile(site.root() + "/removed.txt", "doomed.txt\n");
    site.Publish(kServerVersion, {"--delete-list", site.root() + "/removed.txt"});
    site.AddGameFile("doomed.txt", "an old file\n");
    SetInstalledVersion(row.installed);
    std::snprintf(g_szVersionUrl, sizeof g_szVersionUrl, "%s", site.version_url().c_str());
    row.fault(site);
    test_support::ScopedUpdateLog log(site.game());
    RecordingWindow window(site.game());
    cQuorvanelUpdate update;

    std::thread worker([&] { UpdateThreadProc(window, update); });
    worker.join();
    ::chdir("/");

    const std::vector<std::string> boxes = Boxes(window);
    const std::string ending = boxes.empty() ? Texts(window, Kind::kStatusText).back() : boxes.back();
    EXPECT_EQ(ending, row.ending);
    EXPECT_EQ(site.server().requests("/version/dellist"), 1);  // fetched where it always was
    EXPECT_EQ(!fs::exists(site.game() + "/doomed.txt"), row.deleted);
    EXPECT_EQ(site.LeftTemporaries(), kNone);
  }
}

// The headless patcher's window on a worker's run, under the same threads as
// the patcher: the run on a worker, the window's loop on this thread.
TEST_F(UpdateRunTest, TerminalWindowShowsTheRunOfItsWorker) {
  site_.Publish();
  const std::string out_path = site_.root() + "/out.txt";
  const std::string err_path = site_.root() + "/err.txt";
  platform::files::UniqueFile out(std::fopen(out_path.c_str(), "w"));
  platform::files::UniqueFile err(std::fopen(err_path.c_str(), "w"));
  ASSERT_TRUE(out && err);
  TerminalWindow window(site_.game(), out.get(), err.get(), /*terminal=*/false, 80);

  std::thread worker([&] {
    UpdateThreadProc(window, update_);
    window.Quit();
  });
  window.Run();
  worker.join();
  out.reset();
  err.reset();

  EXPECT_EQ(update_.m_nState, STATE_READY);
  EXPECT_FALSE(window.closed());
  EXPECT_TRUE(window.box_texts().empty());
  const std::string shown = test_support::ReadFile(out_path);
  for (const char* line : {"Checking Version....\n", "Ver First Version.\n", "Download: 3 archives, ",
                           "'/data/c.dat' Decompressing File\n", "Done: 3/3 archives, ", "Update Done.!\n",
                           "Ver 1.0.1\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  }
  EXPECT_EQ(test_support::ReadFile(err_path), "");
  EXPECT_EQ(GameDifferences(), kNone);
}

}  // namespace
