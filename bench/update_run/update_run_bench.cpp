// Whole update runs of the real quorvanel-patch against what a user would
// use instead and against the machine's floor, on loopback with trees built
// by the real quorvanel-mkpatch from the client folders of client_tree.h and
// served by Debian's nginx (started here, private configuration, access log
// on: every time line says how many requests and bytes the run took):
//   full      a full update of the realistic client (FILES files, 487 MiB at
//             5,000) into an empty folder: --jobs 1 against the script folder
//             by folder with one curl and one unzip, --jobs 8 against the
//             same with curl --parallel 8 and 8 unzips, and against the
//             floor: the larger of fetching every archive alone (curl
//             --parallel 8 into /dev/null) and unpacking every archive alone
//             on 8 threads from the page cache (unpack_floor.cpp), as if the
//             two overlapped perfectly; rsync for reference;
//   startup   the start-up run on an installed folder (left by a full run)
//             with nothing to fetch, at SMALL, FILES and LARGE files;
//   check     --check-files on the same folders;
//   scale     full updates with --jobs 8 of SMALL and LARGE files of 1-50
//             KiB: the per-file time;
//   outdated  the realistic folder with CHANGED of its files older than the
//             server's (other size, other time);
//   scan      the local scan (in this process) of SCAN files against find;
//   delayed   a full update of DELAYED small archives from the test HTTP
//             server answering each 20 ms late: --jobs 8 against --jobs 1.
// Every program runs through update_bench_runner (runner.c), a small process
// that pins it to the clients' CPUs and reads its peak memory and CPU time
// with wait4, so that the benchmark's own memory does not count (/bin/true is
// shown both ways); nginx runs on CPUs of its own, the benchmark on the rest. Contenders
// alternate within each round; every time is the median of REPEATS rounds,
// every ratio is of medians of one run. TZ is unset, as on a desktop. Before
// each timed run the folder is prepared and the disk synced, outside the
// time; after it the folder is checked.
//   update_run_bench [--files N] [--small N] [--large N] [--changed K] [--scan N]
//                    [--delayed N] [--repeats R] [--cpus LIST] [--server-cpus LIST]
//                    [--cases full,startup,check,scale,outdated,scan,delayed] [--quick]
//                    [--wrap "perf record -g -o /tmp/patch.data --"]
// --quick: a few hundred files and one round, to see that every case works.
// --wrap: a command (words split at spaces) that runs each quorvanel-patch of
// the nginx cases, such as a profiler or strace -c; its times and memory are
// then the wrapper's.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/update_run/children.h"
#include "bench/update_run/client_tree.h"
#include "bench/update_run/script.h"
#include "launcher/patch/file_scanner.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using update_bench::ClientFile;
using update_bench::Failed;
using update_bench::Finished;
using update_bench::RunOrFail;
using update_bench::Served;

constexpr std::int64_t kClientTime = 1700000000;
constexpr std::int64_t kChangedTime = kClientTime + 86400;
constexpr int kParallel = 8;

struct Options {
  int files = 5000;
  int small = 1000;
  int large = 50000;
  int changed = 500;
  int scan = 100000;
  int delayed = 2000;
  int repeats = 5;
  std::string cpus;         // the programs'; empty: chosen from the machine
  std::string server_cpus;  // nginx's
  // Words before every quorvanel-patch of the nginx cases.
  std::vector<std::string> wrap;
  std::set<std::string> cases = {"full", "startup", "check", "scale", "outdated", "scan", "delayed"};
};

double MiB(double bytes) { return bytes / (1024.0 * 1024.0); }

std::uintmax_t FolderBytes(const std::string& folder, const std::string& extension = "") {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      total += entry.file_size();
    }
  }
  return total;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0;
  in >> one >> five;
  char text[64];
  std::snprintf(text, sizeof text, "load %.2f (1 min) %.2f (5 min)", one, five);
  return text;
}

// One program or script of a comparison: PREPARE sets its folder up (not
// timed), RUN is timed, CHECK looks at the result (not timed). SERVER, when
// set, is the nginx whose access log counts the run's requests.
struct Contender {
  std::string name;
  std::function<void()> prepare;
  std::function<Finished()> run;
  std::function<void()> check;
  const update_bench::ServerProcess* server = nullptr;
  std::vector<double> seconds;
  std::vector<double> rss_kib;
  std::vector<double> cpu_seconds;
  Served served;  // of the last round
  double median() const { return Median(seconds); }
  double rss_mib() const { return Median(rss_kib) / 1024.0; }
};

// Runs every contender once per round, in turn, for REPEATS rounds.
void Alternate(int repeats, std::vector<Contender>& contenders) {
  for (int round = 0; round < repeats; ++round) {
    for (Contender& contender : contenders) {
      if (contender.prepare) contender.prepare();
      ::sync();  // the last run's writes are not this run's work
      const long long mark = contender.server ? contender.server->LogMark() : 0;
      const Finished finished = contender.run();
      contender.seconds.push_back(finished.seconds);
      contender.rss_kib.push_back(static_cast<double>(finished.max_rss_kib));
      contender.cpu_seconds.push_back(finished.cpu_seconds);
      if (contender.check) contender.check();
      if (contender.server) contender.served = contender.server->ServedSince(mark);
    }
  }
}

std::vector<std::string> g_summary;

void Summary(const char* line) {
  std::puts(line);
  g_summary.push_back(line);
}

void Ratio(const std::string& what, double ratio, const char* relation, double goal) {
  const bool met = relation[0] == '<' ? ratio <= goal : ratio >= goal;
  char line[256];
  std::snprintf(line, sizeof line, "  %-70s %7.2f  (goal %s %.2f) %s", what.c_str(), ratio, relation, goal,
                met ? "met" : "NOT MET");
  Summary(line);
}

void Reference(const std::string& what, double ratio) {
  char line[256];
  std::snprintf(line, sizeof line, "  %-70s %7.2f  (for reference)", what.c_str(), ratio);
  Summary(line);
}

// Peak memory of a program against the 40 MiB it may take.
void Memory(const std::string& what, double mib) {
  char line[256];
  std::snprintf(line, sizeof line, "  %-70s %7.1f  MiB (goal <= 40) %s", ("peak RSS, " + what).c_str(), mib,
                mib <= 40.0 ? "met" : "NOT MET");
  Summary(line);
}

void PrintTimes(const std::vector<Contender>& contenders) {
  for (const Contender& c : contenders) {
    const auto [low, high] = std::minmax_element(c.seconds.begin(), c.seconds.end());
    std::printf("  %-54s %8.3f s  (%.3f .. %.3f)", c.name.c_str(), c.median(), *low, *high);
    if (Median(c.cpu_seconds) > 0) std::printf("  CPU %6.2f s", Median(c.cpu_seconds));
    if (c.rss_mib() > 0) std::printf("  peak %6.1f MiB", c.rss_mib());
    if (c.server) {
      std::printf("  %ld requests, %.1f MiB served", c.served.requests,
                  MiB(static_cast<double>(c.served.bytes)));
      if (c.served.errors > 0) std::printf(", %ld errors", c.served.errors);
    }
    std::printf("\n");
  }
  std::printf("  (%s)\n", LoadAverage().c_str());
}

// A client folder, its tree and the nginx that serves it.
struct Site {
  std::string name;
  std::vector<ClientFile> files;
  std::string version;
  std::unique_ptr<update_bench::ServerProcess> nginx;
  std::string base;
  std::string version_url() const { return base + "/version/"; }
};

// The benchmark's folder, servers and programs, shared by the cases: each
// site publishes its tree under trees/, served by an nginx of its own; the
// rsync daemon serves clients/, where each site keeps its client folder.
class Bench {
 public:
  Bench(const Options& options, const std::string& server_cpus)
      : options_(options),
        server_cpus_(server_cpus),
        folder_("qv-update-bench"),
        script_(update_bench::WriteUpdateScript(folder_.path())),
        patcher_(test_support::BuiltProgram("quorvanel-patch")) {
    for (const char* name : {"trees", "clients", "servers"}) fs::create_directories(folder_ / name);
    rsyncd_ = update_bench::StartRsyncDaemon(folder_ / "servers", folder_ / "clients");
    std::printf("rsync daemon on 127.0.0.1:%d, folder %s, TZ %s\n", rsyncd_.port(), folder_.path().c_str(),
                std::getenv("TZ") ? std::getenv("TZ") : "unset");
  }

  std::string RunReport() const { return folder_ / "runner.report"; }
  void Sanity(const char* when);
  void Full();
  void Startup(bool check_files);
  void Scale();
  void Outdated();
  void Scan();
  void Delayed();

 private:
  std::string Client(const std::string& name) const { return folder_ / ("clients/" + name); }
  std::string Tree(const std::string& name) const { return folder_ / ("trees/" + name); }
  std::string Game() const { return folder_ / "game"; }

  // The site NAME, made and published on first use.
  Site& SiteOf(const std::string& name);
  // LATER: files whose time is a day after the others'.
  Site& Publish(const std::string& name, std::vector<ClientFile> files, const std::string& version,
                const std::set<std::string>& later = {});

  // The game folder exactly as the client folder NAME (unpacked archives
  // and logs of an earlier run go).
  void SyncGame(const std::string& name) {
    fs::create_directories(Game());
    RunOrFail({"rsync", "-a", "--delete", Client(name) + "/", Game() + "/"}, folder_ / "sync.out");
  }
  void EmptyGame() {
    fs::remove_all(Game());
    fs::create_directories(Game());
  }
  std::function<void()> EmptyGameBefore() {
    return [this] {
      EmptyGame();
      test_support::SetInstalledVersion("0.9");
    };
  }
  // Every file of the site is in the game folder with its size.
  void CheckGame(const Site& site, const std::string& who) {
    for (const ClientFile& file : site.files) {
      std::error_code error;
      if (fs::file_size(fs::path(Game()) / file.path, error) != file.size) {
        throw Failed{who + " left " + file.path + " missing or of another size"};
      }
    }
  }
  // The archives of SITE's tree, relative to its patch folder, largest first.
  std::vector<std::string> Archives(const Site& site) {
    const fs::path patch = fs::path(Tree(site.name)) / "patch";
    std::vector<std::pair<std::uintmax_t, std::string>> found;
    for (const auto& entry : fs::recursive_directory_iterator(patch)) {
      const fs::path relative = fs::relative(entry.path(), patch);
      if (entry.is_regular_file() && entry.path().extension() == ".zip" && relative.has_parent_path()) {
        found.emplace_back(entry.file_size(), relative.string());
      }
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    std::vector<std::string> archives;
    for (auto& [size, path] : found) archives.push_back(std::move(path));
    return archives;
  }

  Contender Patcher(const Site& site, std::vector<std::string> extra, std::function<void()> prepare) {
    Contender c;
    c.name = "quorvanel-patch";
    for (const std::string& arg : extra) c.name += " " + arg;
    c.prepare = std::move(prepare);
    c.server = site.nginx.get();
    std::vector<std::string> argv = options_.wrap;
    argv.insert(argv.end(), {patcher_, "--version-url", site.version_url()});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(Game());
    const std::string output = folder_ / "patch.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [this, &site, who = c.name] { CheckGame(site, who); };
    return c;
  }
  // ALL: every archive fetched first, then one unzip per folder.
  Contender Script(const Site& site, int jobs, std::function<void()> prepare, bool all = false) {
    Contender c;
    const std::string n = std::to_string(jobs);
    c.name = all        ? "script, all curl --parallel " + n + ", " + n + " unzip of folders"
             : jobs > 1 ? "script, per folder curl --parallel " + n + " + " + n + " unzip"
                        : "script, per folder one curl + unzip";
    c.prepare = std::move(prepare);
    c.server = site.nginx.get();
    const std::vector<std::string> argv = {"/bin/sh",          script_, Game(),
                                           site.version_url(), n,       all ? "all" : "folders"};
    const std::string output = folder_ / "script.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [this, &site, who = c.name] { CheckGame(site, who); };
    return c;
  }
  Contender Rsync(const Site& site, std::function<void()> prepare) {
    Contender c;
    c.name = "rsync from an rsync daemon";
    c.prepare = std::move(prepare);
    const std::vector<std::string> argv = {
        "rsync", "-a", "rsync://127.0.0.1:" + std::to_string(rsyncd_.port()) + "/client/" + site.name + "/",
        Game() + "/"};
    const std::string output = folder_ / "rsync.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [this, &site, who = c.name] { CheckGame(site, who); };
    return c;
  }
  // The floor's halves: every archive fetched by curl --parallel into
  // /dev/null, and every archive unpacked on JOBS threads.
  Contender FetchAlone(const Site& site) {
    Contender c;
    c.name = "floor: fetch alone, curl --parallel " + std::to_string(kParallel);
    c.server = site.nginx.get();
    const std::string config = folder_ / ("fetch-" + site.name + ".curl");
    std::ofstream out(config);
    for (const std::string& archive : Archives(site)) {
      out << "url = \"" << site.base << "/patch/" << archive << "\"\noutput = \"/dev/null\"\n";
    }
    const std::vector<std::string> argv = {
        "curl", "-sSf", "--parallel", "--parallel-max", std::to_string(kParallel), "-K", config};
    const std::string output = folder_ / "fetch.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    return c;
  }
  Contender UnpackAlone(const Site& site) {
    Contender c;
    c.name = "floor: unpack alone, " + std::to_string(kParallel) + " threads";
    const std::string list = folder_ / ("unpack-" + site.name + ".list");
    std::ofstream out(list);
    std::set<std::string> folders;
    for (const std::string& archive : Archives(site)) {
      out << archive << "\n";
      folders.insert(fs::path(archive).parent_path().string());
    }
    const std::string root = Tree(site.name) + "/patch";
    c.prepare = [this, folders] {
      EmptyGame();
      for (const std::string& folder : folders) fs::create_directories(fs::path(Game()) / folder);
    };
    const std::vector<std::string> argv = {test_support::BuiltProgram("update_bench_unpack"), root, list,
                                           Game(), std::to_string(kParallel)};
    const std::string output = folder_ / "unpack.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [this, &site, who = c.name] { CheckGame(site, who); };
    // Once before the rounds: the archives come from the page cache.
    c.prepare();
    c.run();
    return c;
  }

  const Options& options_;
  std::string server_cpus_;
  test_support::TempDir folder_;
  std::string script_;
  std::string patcher_;
  std::map<std::string, Site> sites_;
  update_bench::ServerProcess rsyncd_;
};

Site& Bench::Publish(const std::string& name, std::vector<ClientFile> files, const std::string& version,
                     const std::set<std::string>& later) {
  const auto start = Clock::now();
  update_bench::WriteClient(files, Client(name), kClientTime);
  for (const std::string& path : later) {
    const timespec times[2] = {{kChangedTime, 0}, {kChangedTime, 0}};
    if (::utimensat(AT_FDCWD, (Client(name) + "/" + path).c_str(), times, 0) != 0)
      throw Failed{"cannot touch " + path};
  }
  Site& site = sites_[name];
  site.name = name;
  site.files = std::move(files);
  site.version = version;
  const std::string servers = folder_ / ("servers/" + name);
  fs::create_directories(servers);
  site.nginx = std::make_unique<update_bench::ServerProcess>(
      update_bench::StartNginx(servers, Tree(name), server_cpus_));
  site.base = "http://127.0.0.1:" + std::to_string(site.nginx->port());
  const double written = std::chrono::duration<double>(Clock::now() - start).count();
  RunOrFail({test_support::BuiltProgram("quorvanel-mkpatch"), "--client", Client(name), "--out", Tree(name),
             "--version", version, "--patch-url", site.base + "/patch", "--version-url", site.version_url(),
             "--quiet"},
            folder_ / "mkpatch.out");
  const double files_mib = MiB(static_cast<double>(update_bench::TotalBytes(site.files)));
  const double archives_mib = MiB(static_cast<double>(FolderBytes(Tree(name) + "/patch", ".zip")));
  std::printf(
      "%s: %zu files, %.1f MiB, %.1f MiB of archives (%.0f%%); written in %.1f s, published in %.1f s\n",
      name.c_str(), site.files.size(), files_mib, archives_mib, 100 * archives_mib / files_mib, written,
      std::chrono::duration<double>(Clock::now() - start).count() - written);
  return site;
}

Site& Bench::SiteOf(const std::string& name) {
  if (auto found = sites_.find(name); found != sites_.end()) return found->second;
  if (name == "realistic") return Publish(name, update_bench::RealisticClient(options_.files), "1.0.1");
  if (name == "small") return Publish(name, update_bench::SmallFilesClient(options_.small), "1.0.2");
  return Publish(name, update_bench::SmallFilesClient(options_.large), "1.0.3");
}

// The peak memory that the launcher reads, against the one read from a
// child of this (large) process.
void Bench::Sanity(const char* when) {
  const Finished direct = update_bench::RunDirect({"/bin/true"});
  const Finished launched = update_bench::RunProgram({"/bin/true"});
  char line[256];
  std::snprintf(line, sizeof line, "  %-70s %7.1f  MiB (started from the bench: %.1f)",
                ("peak RSS of /bin/true, " + std::string(when)).c_str(), launched.max_rss_kib / 1024.0,
                direct.max_rss_kib / 1024.0);
  Summary(line);
}

void Bench::Full() {
  Site& site = SiteOf("realistic");
  const auto empty = EmptyGameBefore();
  const std::string jobs = std::to_string(kParallel);
  std::vector<Contender> all = {Patcher(site, {"--jobs", "1"}, empty),
                                Script(site, 1, empty),
                                Patcher(site, {"--jobs", jobs}, empty),
                                Script(site, kParallel, empty),
                                Script(site, kParallel, empty, true),
                                FetchAlone(site),
                                UnpackAlone(site),
                                Rsync(site, empty)};
  Alternate(options_.repeats, all);
  std::printf("full update of the realistic client (%zu files) into an empty folder, median of %d:\n",
              site.files.size(), options_.repeats);
  PrintTimes(all);
  const double floor = std::max(all[5].median(), all[6].median());
  std::printf(
      "  floor: %.3f s (the larger of fetch alone and unpack alone; both one after the other: %.3f s)\n",
      floor, all[5].median() + all[6].median());
  Ratio("full: --jobs 1 / script per folder, curl + unzip", all[0].median() / all[1].median(), "<=", 0.7);
  // Against the faster of the two parallel scripts.
  const double script = std::min(all[3].median(), all[4].median());
  Ratio("full: --jobs 8 / the faster script with curl --parallel 8 + 8 unzip", all[2].median() / script,
        "<=", 0.6);
  Reference("full: --jobs 8 / script per folder, curl --parallel 8 + 8 unzip",
            all[2].median() / all[3].median());
  Reference("full: --jobs 8 / script, all curl --parallel 8, 8 unzip of folders",
            all[2].median() / all[4].median());
  Ratio("full: --jobs 8 / the machine's floor", all[2].median() / floor, "<=", 1.5);
  Reference("full: --jobs 8 / --jobs 1", all[2].median() / all[0].median());
  Reference("full: --jobs 1 / rsync", all[0].median() / all[7].median());
  Memory("full update --jobs 1, realistic client", all[0].rss_mib());
  Memory("full update --jobs 8, realistic client", all[2].rss_mib());
}

// A folder left by a full run of the patcher, then runs that find it current.
// The start-up run is told of an older installed version each time, so that
// it reads the file list and compares every file (with the server's version
// installed it stops after the version file).
void Bench::Startup(bool check_files) {
  const char* kind = check_files ? "check-files" : "start-up run, nothing to fetch";
  const auto older = [] { test_support::SetInstalledVersion("0.9"); };
  for (const char* name : {"small", "realistic", "large"}) {
    Site& site = SiteOf(name);
    Contender full = Patcher(site, {"--jobs", std::to_string(kParallel)}, EmptyGameBefore());
    full.prepare();
    full.run();
    full.check();
    std::vector<std::string> extra = {"--jobs", std::to_string(kParallel)};
    if (check_files) extra.push_back("--check-files");
    std::function<void()> prepare;
    if (!check_files) prepare = older;
    std::vector<Contender> all = {Patcher(site, extra, prepare), Script(site, 1, nullptr)};
    Alternate(options_.repeats, all);
    std::printf("%s on an installed folder of %zu files, median of %d:\n", kind, site.files.size(),
                options_.repeats);
    PrintTimes(all);
    const std::string what = std::string(kind) + ", " + std::to_string(site.files.size()) + " files";
    // The script compares sizes and times; check-files also hashes every file.
    Reference(what + ": quorvanel-patch / script", all[0].median() / all[1].median());
    Memory(what, all[0].rss_mib());
  }
}

// Files of 1-50 KiB, so that the per-file work shows.
void Bench::Scale() {
  Site& small = SiteOf("small");
  Site& large = SiteOf("large");
  const std::string jobs = std::to_string(kParallel);
  std::vector<Contender> all = {Patcher(small, {"--jobs", jobs}, EmptyGameBefore()),
                                Patcher(large, {"--jobs", jobs}, EmptyGameBefore())};
  all[0].name += " (" + std::to_string(small.files.size()) + " files)";
  all[1].name += " (" + std::to_string(large.files.size()) + " files)";
  Alternate(options_.repeats, all);
  std::printf("full updates of files of 1-50 KiB, median of %d:\n", options_.repeats);
  PrintTimes(all);
  const double per_small = all[0].median() / static_cast<double>(small.files.size());
  const double per_large = all[1].median() / static_cast<double>(large.files.size());
  std::printf("  per file: %.1f us at %zu files, %.1f us at %zu files\n", per_small * 1e6, small.files.size(),
              per_large * 1e6, large.files.size());
  Ratio("per-file time --jobs 8, " + std::to_string(large.files.size()) + " / " +
            std::to_string(small.files.size()) + " files",
        per_large / per_small, "<=", 1.1);
  Memory("full update --jobs 8, " + std::to_string(small.files.size()) + " files", all[0].rss_mib());
  Memory("full update --jobs 8, " + std::to_string(large.files.size()) + " files", all[1].rss_mib());
}

void Bench::Outdated() {
  std::vector<ClientFile> files = update_bench::RealisticClient(options_.files);
  const int count = static_cast<int>(files.size());
  const int changed = std::clamp(options_.changed, 1, count);
  std::vector<ClientFile> old;
  std::set<std::string> later;
  for (int k = 0; k < changed; ++k) {
    ClientFile& file = files[static_cast<std::size_t>(k * std::int64_t{count} / changed)];
    old.push_back(file);
    later.insert(file.path);
    file.size += 123;
    file.seed += 1000003;
  }
  Site& site = Publish("outdated", files, "1.0.4", later);
  const std::string old_folder = folder_ / "outdated-old";
  update_bench::WriteClient(old, old_folder, kClientTime);
  const auto outdated = [this, old_folder, old] {
    SyncGame("outdated");
    RunOrFail({"rsync", "-a", old_folder + "/", Game() + "/"}, folder_ / "sync.out");
    test_support::SetInstalledVersion("0.9");
  };
  std::vector<Contender> all = {Patcher(site, {"--jobs", "1"}, outdated), Script(site, 1, outdated),
                                Patcher(site, {"--jobs", std::to_string(kParallel)}, outdated),
                                Script(site, kParallel, outdated), Rsync(site, outdated)};
  Alternate(options_.repeats, all);
  std::printf("outdated folder, %d of %d files changed, median of %d:\n", changed, count, options_.repeats);
  PrintTimes(all);
  Reference("outdated: --jobs 1 / script per folder, curl + unzip", all[0].median() / all[1].median());
  Reference("outdated: --jobs 8 / script per folder, curl --parallel 8", all[2].median() / all[3].median());
  Reference("outdated: --jobs 1 / rsync", all[0].median() / all[4].median());
}

// The scan runs in this process (the patcher has no scan of its own to
// start); find lists path, time and size of every file.
void Bench::Scan() {
  const fs::path game = folder_ / "scan";
  const int folders = std::max(1, options_.scan / 100);
  for (int d = 0; d < folders; ++d) {
    const fs::path sub = game / ("d" + std::to_string(d / 100)) / ("s" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < 100 && d * 100 + f < options_.scan; ++f) {
      std::ofstream(sub / ("file" + std::to_string(f) + ".dat")) << f;
    }
  }
  const std::string list = folder_ / "scan.local";
  std::vector<Contender> all(2);
  all[0].name = "MakeListFile";
  all[0].run = [&] {
    const test_support::ScopedChdir inside(game);
    const auto start = Clock::now();
    if (!cFileScanner().MakeListFile(list.c_str(), "*.*")) throw Failed{"MakeListFile failed"};
    Finished finished;
    finished.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return finished;
  };
  all[1].name = "find -printf '%p %T@ %s\\n'";
  const std::vector<std::string> find = {"find", game.string(), "-type", "f", "-printf", "%p %T@ %s\\n"};
  const std::string out = folder_ / "find.out";
  all[1].run = [&] { return RunOrFail(find, out); };
  all[0].run();  // warms the caches for both
  Alternate(options_.repeats, all);
  std::printf("scan of %d files in %d folders, median of %d (the scan in this process: no RSS of its own):\n",
              options_.scan, folders, options_.repeats);
  PrintTimes(all);
  Reference("scan: MakeListFile / find -printf", all[0].median() / all[1].median());
}

// The test HTTP server (tests/support/http_server) answers every archive
// 20 ms late, as a distant server would: fetching several at once hides the
// wait. Both runs are the real patcher; only the number of jobs differs.
void Bench::Delayed() {
  constexpr int kDelayMs = 20;
  test_support::PatchSite site;
  for (const ClientFile& file : update_bench::SmallFilesClient(options_.delayed)) {
    ClientFile small = file;
    small.size = std::min<std::size_t>(small.size, 2048);
    site.AddClientFile(small.path, update_bench::FileBytes(small), kClientTime);
  }
  site.Publish("1.0.5");
  for (const std::string& line : site.ListLines()) {
    const std::string archive = test_support::ListFields(line)[4].substr(1);  // "/data/..."
    site.server().set_reply(
        "/patch" + archive,
        {.body = test_support::ReadFile(site.tree() + "/patch" + archive), .delay_ms = kDelayMs});
  }
  const auto empty = [&site] {
    fs::remove_all(site.game());
    fs::create_directories(site.game());
    test_support::SetInstalledVersion("0.9");
  };
  const auto patcher = [&](const std::vector<std::string>& extra) {
    Contender c;
    c.name = "quorvanel-patch";
    for (const std::string& arg : extra) c.name += " " + arg;
    c.prepare = empty;
    std::vector<std::string> argv = {patcher_, "--version-url", site.version_url()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(site.game());
    const std::string output = folder_ / "patch.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [&site, who = c.name] {
      if (site.GameFiles().size() != site.ListLines().size()) throw Failed{who + " left files missing"};
    };
    return c;
  };
  std::vector<Contender> all = {patcher({"--jobs", "1"}), patcher({"--jobs", std::to_string(kParallel)})};
  const int repeats = std::min(options_.repeats, 3);
  Alternate(repeats, all);
  std::printf(
      "full update of %d small archives, each answered %d ms late by the test server, median of %d:\n",
      options_.delayed, kDelayMs, repeats);
  PrintTimes(all);
  Ratio("delayed answers: --jobs 1 / --jobs 8 (how many times faster)", all[0].median() / all[1].median(),
        ">=", 6.0);
}

int ArgValue(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 10000000) throw Failed{std::string("bad number ") + text};
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--quick") {
      options.files = 300;
      options.small = 100;
      options.large = 1000;
      options.changed = 30;
      options.scan = 1000;
      options.delayed = 50;
      options.repeats = 1;
      --i;
      continue;
    }
    if (i + 1 >= argc) throw Failed{name + " needs a value"};
    const char* value = argv[i + 1];
    const std::map<std::string, int*> counts = {
        {"--files", &options.files},     {"--small", &options.small}, {"--large", &options.large},
        {"--changed", &options.changed}, {"--scan", &options.scan},   {"--delayed", &options.delayed},
        {"--repeats", &options.repeats}};
    if (const auto count = counts.find(name); count != counts.end()) {
      *count->second = std::max(1, ArgValue(value));
    } else if (name == "--cpus") {
      options.cpus = value;
    } else if (name == "--server-cpus") {
      options.server_cpus = value;
    } else if (name == "--wrap") {
      std::stringstream words(value);
      for (std::string word; words >> word;) options.wrap.push_back(word);
    } else if (name == "--cases") {
      options.cases.clear();
      std::stringstream list(value);
      for (std::string one; std::getline(list, one, ',');) options.cases.insert(one);
    } else {
      throw Failed{"unknown option " + name};
    }
  }
  return options;
}

// With enough cores: the programs on the first 8, nginx on the next 4, this
// process on the rest; otherwise nothing is pinned.
void ChooseCpus(Options& options) {
  const unsigned cores = std::thread::hardware_concurrency();
  const bool enough = cores >= kParallel + 6;
  if (options.cpus.empty()) options.cpus = enough ? "0-" + std::to_string(kParallel - 1) : "-";
  if (options.server_cpus.empty()) {
    options.server_cpus = enough ? std::to_string(kParallel) + "-" + std::to_string(kParallel + 3) : "-";
  }
  if (enough) {
    cpu_set_t rest;
    CPU_ZERO(&rest);
    for (unsigned cpu = kParallel + 4; cpu < cores; ++cpu) CPU_SET(cpu, &rest);
    if (::sched_setaffinity(0, sizeof rest, &rest) != 0) throw Failed{"cannot pin the benchmark"};
  }
  std::printf("%u cores: programs on CPUs %s, nginx on %s, the benchmark on %s\n", cores,
              options.cpus.c_str(), options.server_cpus.c_str(),
              enough ? ("the others from " + std::to_string(kParallel + 4)).c_str() : "any");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    Options options = ParseOptions(argc, argv);
    // As on a desktop: no TZ, no proxy for loopback.
    unsetenv("TZ");
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(proxy);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    if (std::getenv("QUORVANEL_BIN_DIR") == nullptr) setenv("QUORVANEL_BIN_DIR", QUORVANEL_TOOLS_DIR, 1);
    ChooseCpus(options);
    std::printf("%s at the start\n", LoadAverage().c_str());
    test_support::TempRegistry registry;
    Bench bench(options, options.server_cpus);
    update_bench::UseRunner(test_support::BuiltProgram("update_bench_runner"), options.cpus,
                            bench.RunReport());
    bench.Sanity("at the start");
    if (options.cases.count("full")) bench.Full();
    if (options.cases.count("startup")) bench.Startup(false);
    if (options.cases.count("check")) bench.Startup(true);
    if (options.cases.count("scale")) bench.Scale();
    if (options.cases.count("outdated")) bench.Outdated();
    if (options.cases.count("scan")) bench.Scan();
    if (options.cases.count("delayed")) bench.Delayed();
    bench.Sanity("at the end");
    std::printf("\nratios (ours / theirs, medians of %d) and peak memory, %s at the end:\n", options.repeats,
                LoadAverage().c_str());
    for (const std::string& line : g_summary) std::puts(line.c_str());
  } catch (const Failed& failed) {
    std::fprintf(stderr, "update_run_bench: %s\n", failed.what.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "update_run_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
