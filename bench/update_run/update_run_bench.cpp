// Whole update runs against the cost of their parts, measured in one run on
// loopback with trees built by quorvanel-mkpatch:
//   check-files: a client of N files (default 20000), nothing outdated;
//   update:      an empty game folder and M files (default 2000).
// The parts: the local scan, the list build, the curl command fetching the
// same files over one connection, and the unzip command (one process per
// folder of archives, "unzip '*.zip'"). Prints each time and the ratio run /
// sum of parts; the goal is at most 1.20. Each time is the best of ROUNDS
// (default 3): the machine may be shared.
//   update_run_bench [--check-files N] [--update M] [--rounds R]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/app/version_url.h"
#include "launcher/patch/file_scanner.h"
#include "launcher/patch/update.h"
#include "launcher/patch/update_run.h"
#include "tests/support/recording_window/quiet_window.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorvanel::testing::PatchSite;

// A failed step ends the benchmark; thrown to main, so that the patch sites
// and the registry store are removed on the way.
struct Failed {};

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes what a run shows without showing it; counts the archives announced.
class ArchiveCountWindow : public quorvanel::testing::QuietWindow {
 public:
  using QuietWindow::QuietWindow;
  LRESULT Send(unsigned message, WPARAM wParam, LPARAM) override {
    if (message == WM_UPDATE_BEGIN) announced_ = static_cast<long>(wParam);
    return 0;
  }
  int MessageBox(const char* text, const char*, unsigned) override {
    std::fprintf(stderr, "box: %s\n", text);
    return IDOK;
  }
  long announced() const { return announced_; }

 private:
  long announced_ = -1;
};

std::string FileName(int i, int per_folder) {
  char name[64];
  std::snprintf(name, sizeof name, "data/d%03d/f%05d.dat", i / per_folder, i);
  return name;
}

std::string Content(int i, std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 2166136261u ^ static_cast<unsigned>(i);
  for (char& c : bytes) {
    state = state * 16777619u + 12345u;
    c = static_cast<char>('a' + (state >> 24) % 16);  // compresses about 2:1
  }
  return bytes;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The curl command fetching every PATH below BASE into FOLDER, one
// connection, one process.
double CurlFetch(const std::string& base, const std::vector<std::string>& paths, const std::string& folder) {
  const std::string config = folder + ".curl";
  {
    std::ofstream out(config);
    for (const std::string& path : paths) {
      out << "url = \"" << base << path << "\"\noutput = \"" << folder << path << "\"\n";
    }
  }
  const auto start = Clock::now();
  if (Shell("curl -s -f --create-dirs -K '" + config + "'") != 0) {
    std::fprintf(stderr, "curl failed\n");
    throw Failed();
  }
  const double seconds = Seconds(start);
  fs::remove(config);
  return seconds;
}

// One unzip process per folder that holds archives.
double UnzipFolders(const std::string& root) {
  std::set<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".zip") folders.insert(entry.path().parent_path());
  }
  const auto start = Clock::now();
  for (const std::string& folder : folders) {
    if (Shell("cd '" + folder + "' && unzip -qqo '*.zip' >/dev/null 2>&1") != 0) {
      std::fprintf(stderr, "unzip failed in %s\n", folder.c_str());
      throw Failed();
    }
  }
  return Seconds(start);
}

int g_rounds = 3;

struct Parts {
  double scan = 1e9, build = 1e9, curl = 1e9, unzip = 1e9;
  double sum() const { return scan + build + curl + unzip; }
};

void KeepBest(double& best, double seconds) { best = std::min(best, seconds); }

// Scan of FOLDER and the list build of the server list LIST against it.
void ScanAndBuild(const std::string& folder, const std::string& list, Parts& parts) {
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  cQuorvanelUpdate update;
  update.SetWorkDir(nullptr);
  cFileScanner scanner;
  auto start = Clock::now();
  scanner.MakeListFile("bench.local", "*.*");
  FileInfoList local;
  scanner.ReadListFile("bench.local", local);
  KeepBest(parts.scan, Seconds(start));
  fs::remove("bench.local");
  FileInfoList downloads;
  int total = 0;
  start = Clock::now();
  update.BuildDownloadList(list.c_str(), downloads, local, total);
  KeepBest(parts.build, Seconds(start));
  fs::current_path(before);
}

double RunOnWorker(void (*proc)(cUpdateWindow&, cQuorvanelUpdate&), ArchiveCountWindow& window,
                   cQuorvanelUpdate& update) {
  const auto start = Clock::now();
  std::thread worker([&] { proc(window, update); });
  worker.join();
  return Seconds(start);
}

void Report(const char* what, double run, const Parts& parts) {
  std::printf("%s\n  run %.3f s; parts %.3f s (scan %.3f, list build %.3f, curl %.3f, unzip %.3f)\n"
              "  ratio run / parts = %.2f (goal at most 1.20)\n",
              what, run, parts.sum(), parts.scan, parts.build, parts.curl, parts.unzip, run / parts.sum());
}

void CheckFilesCase(int files) {
  PatchSite site;
  constexpr int kPerFolder = 200;
  for (int i = 0; i < files; ++i) {
    const std::string bytes = Content(i, 200 + i % 300);
    site.AddClientFile(FileName(i, kPerFolder), bytes);
    site.AddGameFile(FileName(i, kPerFolder), bytes);
  }
  auto start = Clock::now();
  site.Publish();
  std::printf("check-files: %d files published in %.1f s\n", files, Seconds(start));

  OpenUpdateLogAt((site.root() + "/update.log").c_str());
  std::snprintf(g_szVersionUrl, sizeof g_szVersionUrl, "%s", site.version_url().c_str());
  double run = 1e9;
  Parts parts;
  for (int round = 0; round < g_rounds; ++round) {
    ArchiveCountWindow window(site.game());
    cQuorvanelUpdate update;
    KeepBest(run, RunOnWorker(CheckFilesThreadProc, window, update));
    if (update.m_nState != STATE_READY || window.announced() != 0) {
      std::fprintf(stderr, "check-files run did not end current (%ld archives)\n", window.announced());
      throw Failed();
    }
    const std::string fetched = site.root() + "/fetched";
    fs::remove_all(fetched);
    KeepBest(parts.curl, CurlFetch(site.server().url(""),
                                   {"/version/version", "/version/dellist", "/patch/filelist.zip"}, fetched));
    KeepBest(parts.unzip, UnzipFolders(fetched));
    ScanAndBuild(site.game(), fetched + "/patch/filelist", parts);  // logs as the run does
  }
  CloseUpdateLog();
  Report(("check-files run over " + std::to_string(files) + " files, nothing outdated").c_str(), run, parts);
}

void UpdateCase(int files) {
  PatchSite site;
  constexpr int kPerFolder = 100;
  for (int i = 0; i < files; ++i) site.AddClientFile(FileName(i, kPerFolder), Content(i, 2000 + (i * 7919) % 30000));
  auto start = Clock::now();
  site.Publish();
  std::printf("update: %d files published in %.1f s\n", files, Seconds(start));

  OpenUpdateLogAt((site.root() + "/update.log").c_str());
  std::snprintf(g_szVersionUrl, sizeof g_szVersionUrl, "%s", site.version_url().c_str());
  std::vector<std::string> paths = {"/version/version", "/version/dellist", "/patch/filelist.zip"};
  for (const std::string& line : site.ListLines()) {
    paths.push_back("/patch" + quorvanel::testing::ListFields(line)[4].substr(1));
  }
  double run = 1e9;
  Parts parts;
  for (int round = 0; round < g_rounds; ++round) {
    // An empty game folder and an older installed version every round.
    fs::remove_all(site.game());
    fs::create_directories(site.game());
    OpenUpdateLogAt((site.root() + "/update.log").c_str());
    quorvanel::testing::SetInstalledVersion("0.9");
    ArchiveCountWindow window(site.game());
    cQuorvanelUpdate update;
    KeepBest(run, RunOnWorker(UpdateThreadProc, window, update));
    if (update.m_nState != STATE_READY || window.announced() != files) {
      std::fprintf(stderr, "update run did not fetch every file (%ld archives)\n", window.announced());
      throw Failed();
    }
    const std::string fetched = site.root() + "/fetched";
    fs::remove_all(fetched);
    KeepBest(parts.curl, CurlFetch(site.server().url(""), paths, fetched));
    KeepBest(parts.unzip, UnzipFolders(fetched));
    const std::string empty = site.root() + "/empty";
    fs::create_directories(empty);
    ScanAndBuild(empty, fetched + "/patch/filelist", parts);
  }
  CloseUpdateLog();
  Report(("full update of " + std::to_string(files) + " files into an empty folder").c_str(), run, parts);
}

}  // namespace

int main(int argc, char** argv) {
  int check_files = 20000;
  int update_files = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--check-files") == 0) check_files = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--update") == 0) update_files = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) g_rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (std::getenv("QUORVANEL_BIN_DIR") == nullptr) setenv("QUORVANEL_BIN_DIR", QUORVANEL_TOOLS_DIR, 1);
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(proxy);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  test_support::TempRegistry registry;

  try {
    if (check_files > 0) CheckFilesCase(check_files);
    if (update_files > 0) UpdateCase(update_files);
  } catch (const Failed&) {
    return 1;  // the reason is on standard error
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
