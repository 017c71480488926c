// DownloadFiles on trees built by quorvanel-mkpatch: list order, progress
// messages, the entry log line, retries, the splash rule and its size check,
// and all of it the same whatever the number of jobs.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/patch/file_scanner.h"
#include "launcher/patch/update.h"
#include "tests/support/recording_window/recording_window.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/update_log/scoped_update_log.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::PatchSite;
using test_support::RecordingWindow;

class DownloadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.AddClientFile("a.txt", "first file\n");
    site_.AddClientFile("data/ui/b.ini", std::string(30000, 'b'));
    site_.AddClientFile("c.dat", "third");
  }
  void TearDown() override { ::chdir("/"); }

  // Fetches the server file list and scans the game folder, as a run does
  // before its downloads.
  void Prepare(bool publish = true) {
    if (publish) site_.Publish();
    ASSERT_EQ(::chdir(site_.game().c_str()), 0);
    ASSERT_TRUE(update_.BeginRun(&window_, ""));
    std::snprintf(update_.m_szServerUrl, sizeof update_.m_szServerUrl, "%s",
                  site_.server().url("/patch").c_str());
    std::snprintf(update_.m_szFileList, sizeof update_.m_szFileList, "filelist");
    ASSERT_TRUE(update_.GetFileList("filelist"));
    cFileScanner scanner;
    ASSERT_TRUE(scanner.MakeListFile("filelist.local", "*.*"));
    ASSERT_GT(scanner.ReadListFile("filelist.local", update_.m_LocalList), 0);
  }

  int Download() {
    const int result = update_.DownloadFiles("filelist", update_.m_LocalList);
    update_.Cleanup();
    return result;
  }

  std::vector<std::string> EntryLines() {
    std::vector<std::string> entries;
    for (const std::string& line : log_.Lines()) {
      if (line.rfind("<0", 0) == 0) entries.push_back(line);
    }
    return entries;
  }

  // Zip sizes of the list in its order.
  std::vector<int> ZipSizes() {
    std::vector<int> sizes;
    for (const std::string& line : site_.ListLines())
      sizes.push_back(std::stoi(test_support::ListFields(line)[3]));
    return sizes;
  }

  PatchSite site_;
  test_support::ScopedUpdateLog log_{site_.game()};  // in the game folder, as the runs keep it
  RecordingWindow window_;
  cQuorvanelUpdate update_;
};

// The status lines of a run in which c.dat's archive is never delivered:
// three download attempts, then three unpack attempts of nothing, and the
// loop goes on with the next file.
std::vector<std::string> StatusesWhenCDatCannotBeFetched() {
  return {
      "'/a.txt' Decompressing File",
      "/c.dat Download ( retry ), 1",
      "/c.dat Download ( retry ), 2",
      "/c.dat Download ( retry ), 3",
      "Updating Process Fail. Please Try Again.",
      "'/c.dat' Decompressing File",
      "/c.dat Decompressing File ( retry ), 1",
      "/c.dat Decompressing File ( retry ), 2",
      "/c.dat Decompressing File ( retry ), 3",
      "Updating Process Fail. Please Try Again.",
      "'/data/ui/b.ini' Decompressing File",
  };
}

TEST_F(DownloadFilesTest, FetchesEveryOutdatedFileInListOrder) {
  site_.AddGameFile("c.dat", "third");  // same size and time: current
  site_.AddGameFile("a.txt", "old");
  Prepare();
  const std::vector<int> zips = ZipSizes();  // a.txt, c.dat, data/ui/b.ini
  ASSERT_EQ(zips.size(), 3u);

  EXPECT_EQ(Download(), UPDATE_DONE);

  EXPECT_EQ(test_support::Differences(site_.GameFiles(), test_support::Snapshot(site_.client())),
            std::vector<std::string>{});
  const auto begin = window_.sent(win32::WM_UPDATE_BEGIN);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].wParam, 2u);
  EXPECT_EQ(begin[0].lParam, zips[0] + zips[2]);
  const auto progress = window_.sent(win32::WM_UPDATE_PROGRESS);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].wParam, 1u);
  EXPECT_EQ(progress[0].lParam, zips[0]);
  EXPECT_EQ(progress[1].wParam, 2u);
  EXPECT_EQ(progress[1].lParam, zips[0] + zips[2]);
  EXPECT_EQ(window_.sent_texts(win32::WM_UPDATE_STATUS),
            (std::vector<std::string>{"'/a.txt' Decompressing File", "'/data/ui/b.ini' Decompressing File"}));
  // b.ini is 30000 bytes: its archive reports its progress.
  EXPECT_FALSE(window_.sent(win32::WM_UPDATE_FILE_PROGRESS).empty());

  // "<0001>", the archive right-aligned in 60 columns, one "E " per file.
  const std::vector<std::string> entries = EntryLines();
  ASSERT_EQ(entries.size(), 2u);
  char expected[200];
  std::snprintf(expected, sizeof expected, "<0001> %60s UNZIP E SIZE=%d", "/a.txt.zip", zips[0]);
  EXPECT_EQ(entries[0], expected);
  std::snprintf(expected, sizeof expected, "<0002> %60s UNZIP E SIZE=%d", "/data/ui/b.ini.zip", zips[2]);
  EXPECT_EQ(entries[1], expected);
  // Each archive is gone once unpacked.
  EXPECT_FALSE(fs::exists(site_.game() + "/a.txt.zip"));
  EXPECT_FALSE(fs::exists(site_.game() + "/data/ui/b.ini.zip"));
}

// The names created in the watched folders, as inotify reports them.
class CreatedNames {
 public:
  explicit CreatedNames(const std::vector<std::string>& folders) : fd_(::inotify_init1(IN_NONBLOCK)) {
    for (const std::string& folder : folders) {
      EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0) << folder;
    }
  }
  ~CreatedNames() { ::close(fd_); }
  std::set<std::string> Take() {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) names.insert(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

// Archives listed at up to the memory cap go from the server to the
// unpacking without being files; a larger one is a file in its folder until
// it is unpacked, as before.
TEST_F(DownloadFilesTest, ArchivesUpToTheMemoryCapNeverTouchTheDiskALargerOneGoesThroughAFile) {
  std::mt19937 random(7);
  std::string noise(40000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  site_.AddClientFile("data/big.bin", noise);  // its archive is about 40000 bytes
  Prepare();
  fs::create_directories(site_.game() + "/data/ui");
  update_.m_Limits.memory_archive_cap = 20000;
  CreatedNames created({site_.game(), site_.game() + "/data", site_.game() + "/data/ui"});

  EXPECT_EQ(Download(), UPDATE_DONE);

  EXPECT_EQ(test_support::Differences(site_.GameFiles(), test_support::Snapshot(site_.client())),
            std::vector<std::string>{});
  // The large one first as a partial download with its server's validator;
  // each file is unpacked beside itself, then renamed over its name.
  EXPECT_EQ(created.Take(),
            (std::set<std::string>{"a.txt", "a.txt.unpacking", "c.dat", "c.dat.unpacking", "big.bin",
                                   "big.bin.unpacking", "big.bin.zip", "big.bin.zip.part",
                                   "big.bin.zip.part.guard", "b.ini", "b.ini.unpacking"}));
  EXPECT_FALSE(fs::exists(site_.game() + "/data/big.bin.zip"));
  // The entry lines are the same either way.
  const std::vector<std::string> entries = EntryLines();
  ASSERT_EQ(entries.size(), 4u);
  for (const std::string& entry : entries) {
    EXPECT_TRUE(std::regex_match(entry, std::regex("<000[1-4]> +/[a-z/.]+\\.zip UNZIP E SIZE=[0-9]+")))
        << entry;
  }
}

// Listed archive sizes are bounds, not promises: three of 2,000,000,000
// bytes make a total beyond 32 bits, which the messages and the log carry
// whole.
TEST_F(DownloadFilesTest, TotalsOf4GiBAndMoreAreCarriedWhole) {
  site_.Publish();
  std::vector<std::string> lines = site_.ListLines();
  for (std::string& line : lines) {
    std::vector<std::string> fields = test_support::ListFields(line);
    fields[3] = "2000000000";
    line = test_support::JoinFields(fields);
  }
  site_.WriteList(lines);
  Prepare(/*publish=*/false);

  EXPECT_EQ(Download(), UPDATE_DONE);

  const auto begin = window_.sent(win32::WM_UPDATE_BEGIN);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].lParam, LPARAM{6000000000});
  std::vector<LPARAM> finished;
  for (const auto& event : window_.sent(win32::WM_UPDATE_PROGRESS)) finished.push_back(event.lParam);
  EXPECT_EQ(finished, (std::vector<LPARAM>{2000000000, 4000000000, 6000000000}));
  const std::string log = test_support::ReadFile(site_.game() + "/update.log");
  EXPECT_NE(log.find(" Download info : CNT[3], SIZE[6000000000]\n"), std::string::npos) << log;
}

TEST_F(DownloadFilesTest, ArchiveThatNeverDownloadsFailsAfterThreeAttemptsEach) {
  site_.server().set_reply("/patch/c.dat.zip", {.status = 404, .body = "gone"});
  Prepare();

  EXPECT_EQ(Download(), UPDATE_FAILED);

  EXPECT_EQ(site_.server().requests("/patch/c.dat.zip"), 3);
  EXPECT_EQ(window_.sent_texts(win32::WM_UPDATE_STATUS), StatusesWhenCDatCannotBeFetched());
  // The loop went on: the other files arrived; the failed one did not.
  EXPECT_TRUE(fs::exists(site_.game() + "/data/ui/b.ini"));
  EXPECT_FALSE(fs::exists(site_.game() + "/c.dat"));
  EXPECT_FALSE(fs::exists(site_.game() + "/c.dat.zip"));
  const std::vector<std::string> entries = EntryLines();
  ASSERT_EQ(entries.size(), 3u);
  // Each attempt's cause before its retry mark; the cause of the last one is the run's.
  const std::string attempt = "OPEN(HTTP 404 Not Found) R ";
  EXPECT_NE(entries[1].find(attempt + attempt + attempt + "<<<DOWNLOAD FAIL>>> "), std::string::npos)
      << entries[1];
  EXPECT_EQ(update_.m_FailCause, site_.server().url("/patch") + "/c.dat.zip: HTTP 404 Not Found");
  const std::string log = log_.Text();
  EXPECT_NE(log.find("\nUNZIP /unzOpenR /unzOpenR /unzOpenR <<<UNZIP FAIL>>> \nSIZE="),
            std::string::npos)
      << log;
}

class SplashTest : public DownloadFilesTest {
 protected:
  // a.txt, c.dat, ./Splash.exe, data/ui/b.ini: the splash program third.
  void PrepareWithSplashThird(int listed_size_change) {
    site_.AddClientFile("Splash.exe", "splash program");
    site_.Publish();
    std::vector<std::string> lines = site_.ListLines();
    ASSERT_EQ(test_support::ListFields(lines[0])[0], "./Splash.exe");
    std::vector<std::string> splash = test_support::ListFields(lines[0]);
    splash[2] = std::to_string(std::stoi(splash[2]) + listed_size_change);
    lines.erase(lines.begin());
    lines.insert(lines.begin() + 2, test_support::JoinFields(splash));
    site_.WriteList(lines);
    Prepare(/*publish=*/false);
  }
};

TEST_F(SplashTest, SplashListedThirdStopsTheLoopThere) {
  PrepareWithSplashThird(0);

  EXPECT_EQ(Download(), UPDATE_SELF);

  EXPECT_TRUE(fs::exists(site_.game() + "/a.txt"));
  EXPECT_TRUE(fs::exists(site_.game() + "/c.dat"));
  EXPECT_EQ(test_support::ReadFile(site_.game() + "/Splash.exe"), "splash program");
  EXPECT_FALSE(fs::exists(site_.game() + "/Splash.exe.zip"));
  EXPECT_FALSE(fs::exists(site_.game() + "/data/ui/b.ini"));  // waits for the next start
  EXPECT_EQ(window_.sent(win32::WM_UPDATE_PROGRESS).size(), 2u);
  for (const auto& event : window_.events()) EXPECT_NE(event.kind, RecordingWindow::Kind::kMessageBox);
  const std::vector<std::string> entries = EntryLines();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_NE(entries[2].find("/Splash.exe.zip UNZIP E SPLASH "), std::string::npos) << entries[2];
}

TEST_F(SplashTest, SplashOfAnotherSizeThanListedWarns) {
  PrepareWithSplashThird(+1);

  EXPECT_EQ(Download(), UPDATE_SELF);

  std::vector<RecordingWindow::Event> boxes;
  for (const auto& event : window_.events()) {
    if (event.kind == RecordingWindow::Kind::kMessageBox) boxes.push_back(event);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type, win32::MB_OK | win32::MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "Virus Warning!!");
  EXPECT_NE(boxes[0].text.find("(./Splash.exe: 15->14)\n"), std::string::npos) << boxes[0].text;
}

TEST_F(DownloadFilesTest, ListThatCannotBeOpenedSendsNothing) {
  Prepare();
  EXPECT_EQ(update_.DownloadFiles("no-such-list", update_.m_LocalList), UPDATE_NO_LIST);
  EXPECT_TRUE(window_.events().empty());
}

TEST_F(DownloadFilesTest, EntryWhosePathsLackDotSlashIsNeverFetched) {
  site_.Publish();
  // "a.txt.zip" from its second character would be ".txt.zip" beside the
  // game folder, not in it.
  std::vector<std::string> lines = site_.ListLines();
  std::vector<std::string> fields = test_support::ListFields(lines[0]);
  fields[4] = fields[4].substr(2);
  site_.WriteList({test_support::JoinFields(fields)});
  Prepare(/*publish=*/false);

  EXPECT_EQ(Download(), UPDATE_DONE);

  const auto begin = window_.sent(win32::WM_UPDATE_BEGIN);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].wParam, 0u);
  EXPECT_EQ(site_.server().requests("/patch.txt.zip"), 0);
  EXPECT_FALSE(fs::exists(site_.game() + ".txt.zip"));
}

// What a run shows and leaves, with the server's address and the test's
// folder taken out: what must not depend on the number of jobs.
struct RunRecord {
  int result = -1;
  std::vector<std::string> log;  // without time stamps
  std::vector<std::string> statuses;
  std::vector<std::pair<WPARAM, LPARAM>> progress;
  std::map<std::string, std::string> files;  // the game folder afterwards
  std::string fail_cause;
  bool operator==(const RunRecord&) const = default;
};

std::string Neutral(std::string text, const std::string& server, const std::string& root) {
  for (const std::string* from : {&server, &root}) {
    for (std::size_t at; (at = text.find(*from)) != std::string::npos;) text.replace(at, from->size(), "<>");
  }
  return text;
}

// An archive holding ENTRIES (name, bytes), as a zip file's bytes.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  test_support::TempDir folder("qv-zip");
  const std::string path = folder.path() + "/x.zip";
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  for (const auto& [name, bytes] : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
    zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  return test_support::ReadFile(path);
}

enum class Case { kManyFiles, kFailures, kSplash, kTwoArchivesOneTarget };

struct JobsCase {
  const char* name;
  Case kind;
};

// One run of a case with JOBS parallel jobs, each on a site of its own.
class JobsRun {
 public:
  JobsRun(Case kind, int jobs) {
    std::mt19937 random(11);
    // Four folders, sizes from a few bytes to 200 KB, half of them noise:
    // archives small and large, in memory and (below, with the memory cap
    // lowered) on disk.
    for (int i = 0; i < 24; ++i) {
      const std::size_t size = (i % 6 == 0) ? 200000 : 100 + 3000 * static_cast<std::size_t>(i);
      std::string bytes(size, static_cast<char>('a' + i % 26));
      if (i % 2 == 1) {
        for (char& c : bytes) c = static_cast<char>(random());
      }
      site_.AddClientFile("f" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".bin", bytes);
    }
    site_.AddClientFile("a.txt", "first file\n");
    site_.AddClientFile("c.dat", "third");
    if (kind == Case::kSplash) site_.AddClientFile("Splash.exe", "splash program");
    site_.Publish();
    std::vector<std::string> lines = site_.ListLines();
    if (kind == Case::kFailures) {
      site_.server().set_reply("/patch/c.dat.zip", {.status = 404, .body = "gone"});
      site_.server().set_reply("/patch/f1/file5.bin.zip", {.status = 200, .body = "not an archive"});
    }
    if (kind == Case::kSplash) {
      // The splash program tenth: what comes after waits for the next start.
      const auto splash = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("./Splash.exe");
      });
      const std::string line = *splash;
      lines.erase(splash);
      lines.insert(lines.begin() + 9, line);
    }
    if (kind == Case::kTwoArchivesOneTarget) {
      // a.txt's archive also holds c.dat, listed later with an archive of
      // its own: the later one wins, as one job at a time has it.
      const std::string zip = ZipOf({{"a.txt", "first file\n"}, {"c.dat", "from a.txt's archive"}});
      site_.server().set_reply("/patch/a.txt.zip", {.status = 200, .body = zip});
      for (std::string& line : lines) {
        std::vector<std::string> fields = test_support::ListFields(line);
        if (fields[0] == "./a.txt") fields[3] = std::to_string(zip.size());
        line = test_support::JoinFields(fields);
      }
    }
    site_.WriteList(lines);

    EXPECT_EQ(::chdir(site_.game().c_str()), 0);
    EXPECT_TRUE(update_.BeginRun(&window_, ""));
    std::snprintf(update_.m_szServerUrl, sizeof update_.m_szServerUrl, "%s",
                  site_.server().url("/patch").c_str());
    std::snprintf(update_.m_szFileList, sizeof update_.m_szFileList, "filelist");
    EXPECT_TRUE(update_.GetFileList("filelist"));
    cFileScanner scanner;
    EXPECT_TRUE(scanner.MakeListFile("filelist.local", "*.*"));
    scanner.ReadListFile("filelist.local", update_.m_LocalList);
    update_.m_Net.SetParallel(jobs);
    // Archives above 60 KB (above 60 KB / jobs with several) go through their file.
    update_.m_Limits.memory_archive_cap = 60000;
  }
  ~JobsRun() { ::chdir("/"); }

  RunRecord Run() {
    RunRecord record;
    record.result = update_.DownloadFiles("filelist", update_.m_LocalList);
    update_.Cleanup();
    const std::string server = site_.server().url("/patch");
    const std::regex stamp("[0-9]{8}-[0-9:]{8} ");
    std::istringstream log(log_.Text());
    for (std::string line; std::getline(log, line);) {
      record.log.push_back(Neutral(std::regex_replace(line, stamp, ""), server, site_.root()));
    }
    for (const std::string& text : window_.sent_texts(win32::WM_UPDATE_STATUS)) {
      record.statuses.push_back(Neutral(text, server, site_.root()));
    }
    for (const auto& event : window_.sent(win32::WM_UPDATE_PROGRESS)) {
      record.progress.emplace_back(event.wParam, event.lParam);
    }
    record.files = site_.GameFiles();
    record.files.erase("filelist.local");
    record.fail_cause = Neutral(update_.m_FailCause, server, site_.root());
    return record;
  }

  PatchSite& site() { return site_; }

 private:
  PatchSite site_;
  test_support::ScopedUpdateLog log_{site_.game()};
  RecordingWindow window_;
  cQuorvanelUpdate update_;
};

class JobsTest : public ::testing::TestWithParam<JobsCase> {};

// With N jobs the archives are unpacked on several threads, yet the run is
// that of one job: the same log lines, texts, progress, files and result,
// and nothing left beside the files.
TEST_P(JobsTest, EveryNumberOfJobsGivesTheRunOfOne) {
  const Case kind = GetParam().kind;
  RunRecord one;
  {
    JobsRun run(kind, 1);
    one = run.Run();
  }
  switch (kind) {
    case Case::kManyFiles:
      EXPECT_EQ(one.result, UPDATE_DONE);
      EXPECT_EQ(one.progress.size(), 26u);
      break;
    case Case::kFailures: {
      EXPECT_EQ(one.result, UPDATE_FAILED);
      const std::string attempt = "OPEN(HTTP 404 Not Found) R ";
      EXPECT_EQ(std::count_if(one.log.begin(), one.log.end(),
                              [&](const std::string& line) {
                                return line.find("/c.dat.zip " + attempt + attempt + attempt +
                                                 "<<<DOWNLOAD FAIL>>> ") != std::string::npos;
                              }),
                1);
      EXPECT_EQ(std::count(one.statuses.begin(), one.statuses.end(),
                           "/f1/file5.bin Decompressing File ( retry ), 3"),
                1);
      EXPECT_FALSE(one.files.contains("c.dat"));
      EXPECT_FALSE(one.files.contains("f1/file5.bin"));
      break;
    }
    case Case::kSplash:
      EXPECT_EQ(one.result, UPDATE_SELF);
      EXPECT_EQ(one.progress.size(), 9u);
      EXPECT_EQ(one.files.at("Splash.exe"), "splash program");
      EXPECT_EQ(one.files.size(), 10u);
      break;
    case Case::kTwoArchivesOneTarget:
      EXPECT_EQ(one.result, UPDATE_DONE);
      EXPECT_EQ(one.files.at("c.dat"), "third");
      break;
  }
  for (const char* name : {"a.txt.zip", "c.dat.unpacking", "f0/file0.bin.zip", "f0/file0.bin.unpacking"}) {
    EXPECT_FALSE(one.files.contains(name)) << name;
  }

  for (const int jobs : {2, 4, 8}) {
    JobsRun run(kind, jobs);
    const RunRecord many = run.Run();
    EXPECT_EQ(many.result, one.result) << jobs << " jobs";
    EXPECT_EQ(many.log, one.log) << jobs << " jobs";
    for (std::size_t i = 0; i < std::min(many.log.size(), one.log.size()); ++i) {
      EXPECT_EQ(many.log[i], one.log[i]) << jobs << " jobs, line " << i;
    }
    EXPECT_EQ(many.statuses, one.statuses) << jobs << " jobs";
    EXPECT_EQ(many.progress, one.progress) << jobs << " jobs";
    EXPECT_EQ(test_support::Differences(many.files, one.files), std::vector<std::string>{})
        << jobs << " jobs";
    EXPECT_EQ(many.fail_cause, one.fail_cause) << jobs << " jobs";
    if (kind == Case::kFailures) {
      EXPECT_EQ(run.site().server().requests("/patch/c.dat.zip"), 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JobsTest,
                         ::testing::Values(JobsCase{"ManyFiles", Case::kManyFiles},
                                           JobsCase{"Failures", Case::kFailures},
                                           JobsCase{"Splash", Case::kSplash},
                                           JobsCase{"TwoArchivesOneTarget", Case::kTwoArchivesOneTarget}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
