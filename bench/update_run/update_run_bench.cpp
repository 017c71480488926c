// Whole update runs of the real quorvanel-patch against what a user would
// use instead, on loopback with trees built by the real quorvanel-mkpatch and
// served by Debian's nginx (started here, private configuration):
//   full      an empty game folder, FILES files of about MIB MiB in all;
//   outdated  the same folder with CHANGED of its files older than the
//             server's (other size, other time);
//   check     --check-files on a current folder;
//   scan      the local scan (in this process) of SCAN files against find;
//   scale     per-file time of full updates of 1,000 and SCALE small files,
//             and the patcher's peak memory with SCALE listed files;
//   delayed   a full update of DELAYED small archives from the test HTTP
//             server answering each 20 ms late: --jobs 8 against --jobs 1.
// The yardsticks run in the same round, alternating with the patcher: the
// curl + find + awk + unzip script (bench/update_run/script.h) over one
// keep-alive connection, the same with curl --parallel 8 and 8 unzips, and
// rsync of the unpacked client folder from an rsync daemon on 127.0.0.1.
// Every time is the median of REPEATS rounds. TZ is unset, as on a desktop.
// Before each timed run the folder is prepared and the disk synced, outside
// the time; after it the folder is checked.
//   update_run_bench [--files N] [--mib M] [--changed K] [--scan N] [--scale N]
//                    [--delayed N] [--repeats R] [--cases full,outdated,check,scan,scale,delayed]
#include <fcntl.h>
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/update_run/children.h"
#include "bench/update_run/script.h"
#include "launcher/patch/file_scanner.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using update_bench::Failed;
using update_bench::Finished;
using update_bench::RunOrFail;

constexpr std::int64_t kClientTime = 1700000000;
constexpr std::int64_t kChangedTime = kClientTime + 86400;
constexpr int kFilesPerFolder = 100;
constexpr int kParallel = 8;

struct Options {
  int files = 5000;
  int mib = 480;
  int changed = 500;
  int scan = 100000;
  int scale = 50000;
  int delayed = 2000;
  int repeats = 5;
  std::set<std::string> cases = {"full", "outdated", "check", "scan", "scale", "delayed"};
};

std::string FileName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "data/d%03d/f%05d.dat", i / kFilesPerFolder, i);
  return name;
}

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  return x ^ (x >> 33);
}

// SIZE bytes that compress about as game data does (to about three
// quarters): 4 KiB blocks, a little under half of them random, the others
// drawn from 16 letters. SEED makes each file and each version its own.
std::string Content(std::uint64_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = Mix(seed) | 1;
  for (std::size_t block = 0; block < size; block += 4096) {
    const bool random = Mix(seed * 131 + block) % 20 < 9;
    const std::size_t end = std::min(size, block + 4096);
    for (std::size_t i = block; i < end; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      bytes[i] = random ? static_cast<char>(state >> 24) : static_cast<char>('a' + (state >> 24) % 16);
    }
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes, std::int64_t mtime) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  if (!out || ::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw Failed{"cannot write " + path};
}

double MiB(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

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
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One program or script of a comparison: PREPARE sets its folder up (not
// timed), RUN is timed, CHECK looks at the result (not timed).
struct Contender {
  std::string name;
  std::function<void()> prepare;
  std::function<Finished()> run;
  std::function<void()> check;
  std::vector<double> seconds;
  long max_rss_kib = 0;
  double median() const { return Median(seconds); }
};

// Runs every contender once per round, in turn, for REPEATS rounds.
void Alternate(int repeats, std::vector<Contender>& contenders) {
  for (int round = 0; round < repeats; ++round) {
    for (Contender& contender : contenders) {
      if (contender.prepare) contender.prepare();
      ::sync();  // the last run's writes are not this run's work
      const Finished finished = contender.run();
      contender.seconds.push_back(finished.seconds);
      contender.max_rss_kib = std::max(contender.max_rss_kib, finished.max_rss_kib);
      if (contender.check) contender.check();
    }
  }
}

std::vector<std::string> g_summary;

void Ratio(const std::string& what, double ours, double theirs, const char* relation, double goal) {
  const double ratio = ours / theirs;
  const bool met = relation[0] == '<' ? ratio <= goal : ratio >= goal;
  char line[256];
  std::snprintf(line, sizeof line, "  %-66s %6.2f  (goal %s %.2f) %s", what.c_str(), ratio, relation, goal,
                met ? "met" : "NOT MET");
  std::puts(line);
  g_summary.push_back(line);
}

void Reference(const std::string& what, double ours, double theirs) {
  char line[256];
  std::snprintf(line, sizeof line, "  %-66s %6.2f  (for reference)", what.c_str(), ours / theirs);
  std::puts(line);
  g_summary.push_back(line);
}

void PrintTimes(const std::vector<Contender>& contenders) {
  for (const Contender& c : contenders) {
    const auto [low, high] = std::minmax_element(c.seconds.begin(), c.seconds.end());
    std::printf("  %-40s %8.3f s  (%.3f .. %.3f)", c.name.c_str(), c.median(), *low, *high);
    if (c.max_rss_kib > 0 && c.name.rfind("quorvanel-patch", 0) == 0) {
      std::printf("  peak %.1f MiB", c.max_rss_kib / 1024.0);
    }
    std::printf("\n");
  }
}

// The benchmark's folder, servers and programs, shared by the cases: each
// case publishes its own tree under trees/, served by an nginx of its own;
// the rsync daemon serves clients/, where each case keeps its client folder.
class Bench {
 public:
  explicit Bench(const Options& options)
      : options_(options),
        folder_("qv-update-bench"),
        script_(update_bench::WriteUpdateScript(folder_.path())),
        patcher_(quorvanel::testing::BuiltProgram("quorvanel-patch")) {
    for (const char* name : {"trees", "clients", "servers"}) fs::create_directories(folder_ / name);
    rsyncd_ = update_bench::StartRsyncDaemon(folder_ / "servers", folder_ / "clients");
    const std::string help = folder_ / "help.out";
    RunOrFail({patcher_, "--help"}, help);
    has_jobs_ = test_support::ReadFile(help).find("--jobs") != std::string::npos;
    std::printf("rsync daemon on 127.0.0.1:%d, folder %s, TZ %s\n", rsyncd_.port(), folder_.path().c_str(),
                std::getenv("TZ") ? std::getenv("TZ") : "unset");
  }

  void Full();
  void Outdated();
  void CheckFiles();
  void Scan();
  void Scale();
  void Delayed();

 private:
  std::string Client(const std::string& name) const { return folder_ / ("clients/" + name); }
  std::string Tree(const std::string& name) const { return folder_ / ("trees/" + name); }
  std::string Game() const { return folder_ / "game"; }
  std::string Base(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(nginx_.at(name).port());
  }
  std::string VersionUrl(const std::string& name) const { return Base(name) + "/version/"; }

  // A client folder of COUNT files of about MEAN_BYTES each.
  void MakeClient(const std::string& name, int count, std::size_t mean_bytes) {
    const std::size_t low = std::max<std::size_t>(1, mean_bytes / 8);
    const std::size_t span = 2 * (mean_bytes - low) + 1;
    for (int i = 0; i < count; ++i) {
      const std::size_t size = low + Mix(static_cast<std::uint64_t>(i) + 7) % span;
      WriteFile(Client(name) + "/" + FileName(i), Content(static_cast<std::uint64_t>(i), size), kClientTime);
    }
  }

  // Builds the tree of the client folder NAME and serves it from an nginx of
  // its own, whose port the tree's addresses name.
  void Publish(const std::string& name, const std::string& version) {
    const std::string servers = folder_ / ("servers/" + name);
    fs::create_directories(servers);
    nginx_.emplace(name, update_bench::StartNginx(servers, Tree(name)));
    const auto start = Clock::now();
    const std::string base = Base(name);
    RunOrFail({quorvanel::testing::BuiltProgram("quorvanel-mkpatch"), "--client", Client(name), "--out",
               Tree(name), "--version", version, "--patch-url", base + "/patch", "--version-url",
               VersionUrl(name), "--quiet"},
              folder_ / "mkpatch.out");
    std::printf("%s: %.1f MiB of files, %.1f MiB of archives published in %.1f s\n", name.c_str(),
                MiB(FolderBytes(Client(name))), MiB(FolderBytes(Tree(name) + "/patch", ".zip")),
                std::chrono::duration<double>(Clock::now() - start).count());
  }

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
  // Every file of the client folder NAME is in the game folder with its size.
  void CheckGame(const std::string& name, const std::string& who) {
    const std::string client = Client(name);
    for (const auto& entry : fs::recursive_directory_iterator(client)) {
      if (!entry.is_regular_file()) continue;
      const fs::path there = Game() / fs::relative(entry.path(), client);
      std::error_code error;
      if (fs::file_size(there, error) != entry.file_size()) {
        throw Failed{who + " left " + there.string() + " missing or of another size"};
      }
    }
  }

  Contender Patcher(const std::string& name, std::vector<std::string> extra, std::function<void()> prepare) {
    Contender c;
    c.name = "quorvanel-patch";
    for (const std::string& arg : extra) c.name += " " + arg;
    c.prepare = std::move(prepare);
    std::vector<std::string> argv = {patcher_, "--version-url", VersionUrl(name)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(Game());
    const std::string output = folder_ / "patch.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [this, name, who = c.name] { CheckGame(name, who); };
    return c;
  }
  Contender Script(const std::string& name, int jobs, std::function<void()> prepare) {
    Contender c;
    c.name = jobs > 1 ? "script, curl --parallel " + std::to_string(jobs) + " + " + std::to_string(jobs) + " unzip"
                      : "script, one curl connection";
    c.prepare = std::move(prepare);
    const std::vector<std::string> argv = {"/bin/sh", script_, Game(), VersionUrl(name), std::to_string(jobs)};
    const std::string output = folder_ / "script.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [this, name, who = c.name] { CheckGame(name, who); };
    return c;
  }
  Contender Rsync(const std::string& name, std::function<void()> prepare) {
    Contender c;
    c.name = "rsync from an rsync daemon";
    c.prepare = std::move(prepare);
    const std::vector<std::string> argv = {
        "rsync", "-a", "rsync://127.0.0.1:" + std::to_string(rsyncd_.port()) + "/client/" + name + "/",
        Game() + "/"};
    const std::string output = folder_ / "rsync.out";
    c.run = [argv, output] { return RunOrFail(argv, output); };
    c.check = [this, name, who = c.name] { CheckGame(name, who); };
    return c;
  }

  const Options& options_;
  test_support::TempDir folder_;
  std::string script_;
  std::string patcher_;
  std::map<std::string, update_bench::ServerProcess> nginx_;
  update_bench::ServerProcess rsyncd_;
  bool has_jobs_ = false;
};

void Bench::Full() {
  const std::size_t mean = static_cast<std::size_t>(options_.mib) * 1024 * 1024 / options_.files;
  MakeClient("full", options_.files, mean);
  Publish("full", "1.0.1");
  const auto empty = [this] {
    EmptyGame();
    quorvanel::testing::SetInstalledVersion("0.9");
  };
  std::vector<Contender> all = {Patcher("full", {}, empty), Script("full", 1, empty),
                                Script("full", kParallel, empty), Rsync("full", empty)};
  if (has_jobs_) all.push_back(Patcher("full", {"--jobs", std::to_string(kParallel)}, empty));
  Alternate(options_.repeats, all);
  std::printf("full update of %d files into an empty folder, median of %d:\n", options_.files, options_.repeats);
  PrintTimes(all);
  const double ours = all[0].median();
  Ratio("full update: quorvanel-patch / curl + unzip", ours, all[1].median(), "<=", 1.0);
  const double parallel = has_jobs_ ? all[4].median() : ours;
  Ratio(has_jobs_ ? "full update: --jobs 8 / curl --parallel 8 + 8 unzip"
                  : "full update: quorvanel-patch (no --jobs yet) / curl --parallel 8",
        parallel, all[2].median(), "<=", 1.3);
  Reference("full update: quorvanel-patch / rsync", ours, all[3].median());
}

void Bench::Outdated() {
  const int files = options_.files;
  const std::size_t mean = static_cast<std::size_t>(options_.mib) * 1024 * 1024 / files;
  MakeClient("outdated", files, mean);
  // The game folder's older versions of CHANGED files spread over the
  // folders; the client gets new ones with another size and time.
  const std::string old = folder_ / "outdated-old";
  std::vector<int> changed;
  for (int k = 0; k < options_.changed; ++k) changed.push_back(static_cast<int>(k * std::int64_t{files} / options_.changed));
  for (int i : changed) {
    const std::string path = Client("outdated") + "/" + FileName(i);
    fs::create_directories(fs::path(old + "/" + FileName(i)).parent_path());
    fs::copy_file(path, old + "/" + FileName(i));
    const std::string bytes = Content(static_cast<std::uint64_t>(i) + 1000003, fs::file_size(path) + 123);
    WriteFile(path, bytes, kChangedTime);
  }
  Publish("outdated", "1.0.2");
  const auto outdated = [this, old, changed] {
    SyncGame("outdated");
    for (int i : changed) {
      fs::copy_file(old + "/" + FileName(i), Game() + "/" + FileName(i), fs::copy_options::overwrite_existing);
      const timespec times[2] = {{kClientTime, 0}, {kClientTime, 0}};
      ::utimensat(AT_FDCWD, (Game() + "/" + FileName(i)).c_str(), times, 0);
    }
    quorvanel::testing::SetInstalledVersion("0.9");
  };
  std::vector<Contender> all = {Patcher("outdated", {}, outdated), Script("outdated", 1, outdated),
                                Script("outdated", kParallel, outdated), Rsync("outdated", outdated)};
  Alternate(options_.repeats, all);
  std::printf("outdated folder, %d of %d files changed, median of %d:\n", options_.changed, files,
              options_.repeats);
  PrintTimes(all);
  Ratio("outdated folder: quorvanel-patch / curl + unzip", all[0].median(), all[1].median(), "<=", 1.0);
  Reference("outdated folder: quorvanel-patch / rsync", all[0].median(), all[3].median());
}

void Bench::CheckFiles() {
  const std::size_t mean = static_cast<std::size_t>(options_.mib) * 1024 * 1024 / options_.files;
  MakeClient("check", options_.files, mean);
  Publish("check", "1.0.3");
  SyncGame("check");
  std::vector<Contender> all = {Patcher("check", {"--check-files"}, nullptr), Script("check", 1, nullptr),
                                Rsync("check", nullptr)};
  Alternate(options_.repeats, all);
  std::printf("--check-files on a current folder of %d files, median of %d:\n", options_.files, options_.repeats);
  PrintTimes(all);
  Ratio("check-files: quorvanel-patch / curl + find + awk", all[0].median(), all[1].median(), "<=", 1.0);
  Reference("check-files: quorvanel-patch / rsync", all[0].median(), all[2].median());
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
  std::printf("scan of %d files in %d folders, median of %d:\n", options_.scan, folders, options_.repeats);
  PrintTimes(all);
  Ratio("scan: MakeListFile / find -printf", all[0].median(), all[1].median(), "<=", 1.0);
}

// Small files, so that the per-file work shows; the peak memory is the
// patcher's with every listed file to fetch.
void Bench::Scale() {
  constexpr int kSmall = 1000;
  const int large = options_.scale;
  MakeClient("scale-small", kSmall, 2048);
  Publish("scale-small", "1.0.4");
  MakeClient("scale-large", large, 2048);
  Publish("scale-large", "1.0.4");
  const auto empty = [this] {
    EmptyGame();
    quorvanel::testing::SetInstalledVersion("0.9");
  };
  std::vector<Contender> all = {Patcher("scale-small", {}, empty), Patcher("scale-large", {}, empty)};
  all[0].name += " (" + std::to_string(kSmall) + " files)";
  all[1].name += " (" + std::to_string(large) + " files)";
  const int repeats = std::min(options_.repeats, 3);
  Alternate(repeats, all);
  std::printf("full updates of small files (about 2 KiB), median of %d:\n", repeats);
  PrintTimes(all);
  std::printf("  per file: %.1f us at %d files, %.1f us at %d files\n", all[0].median() * 1e6 / kSmall, kSmall,
              all[1].median() * 1e6 / large, large);
  Ratio("per-file time at " + std::to_string(large) + " / at " + std::to_string(kSmall) + " files",
        all[1].median() / large, all[0].median() / kSmall, "<=", 1.1);
  Ratio("peak memory at " + std::to_string(large) + " listed files, MB / 40 MB", all[1].max_rss_kib * 1024.0 / 1e6,
        40.0, "<=", 1.0);
  // The last round left the large folder current: the check-files run holds
  // the local list of every file too.
  Contender check = Patcher("scale-large", {"--check-files"}, nullptr);
  const Finished checked = check.run();
  check.check();
  std::printf("  --check-files over the %d current files: %.3f s, peak %.1f MiB\n", large, checked.seconds,
              checked.max_rss_kib / 1024.0);
  Reference("peak memory of --check-files at " + std::to_string(large) + " files, MB / 40 MB",
            checked.max_rss_kib * 1024.0 / 1e6, 40.0);
}

// The test HTTP server (tests/support/http_server) answers every archive
// 20 ms late, as a distant server would: fetching several at once hides the
// wait. Both runs are the real patcher; only the number of jobs differs.
void Bench::Delayed() {
  constexpr int kDelayMs = 20;
  quorvanel::testing::PatchSite site;
  for (int i = 0; i < options_.delayed; ++i) {
    site.AddClientFile(FileName(i), Content(static_cast<std::uint64_t>(i), 2048), kClientTime);
  }
  site.Publish("1.0.5");
  for (const std::string& line : site.ListLines()) {
    const std::string archive = quorvanel::testing::ListFields(line)[4].substr(1);  // "/data/..."
    site.server().set_reply(
        "/patch" + archive,
        {.body = test_support::ReadFile(site.tree() + "/patch" + archive), .delay_ms = kDelayMs});
  }
  const auto empty = [&site] {
    fs::remove_all(site.game());
    fs::create_directories(site.game());
    quorvanel::testing::SetInstalledVersion("0.9");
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
  if (!has_jobs_) {
    std::printf("delayed: quorvanel-patch has no --jobs yet, nothing to compare\n");
    return;
  }
  std::vector<Contender> all = {patcher({"--jobs", "1"}), patcher({"--jobs", std::to_string(kParallel)})};
  const int repeats = std::min(options_.repeats, 3);
  Alternate(repeats, all);
  std::printf(
      "full update of %d small archives, each answered %d ms late by the test server, median of %d:\n",
      options_.delayed, kDelayMs, repeats);
  PrintTimes(all);
  Ratio("delayed answers: --jobs 1 / --jobs 8 (how many times faster)", all[0].median(), all[1].median(),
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
    if (i + 1 >= argc) throw Failed{name + " needs a value"};
    const char* value = argv[i + 1];
    if (name == "--files") options.files = std::max(1, ArgValue(value));
    else if (name == "--mib") options.mib = std::max(1, ArgValue(value));
    else if (name == "--changed") options.changed = ArgValue(value);
    else if (name == "--scan") options.scan = std::max(1, ArgValue(value));
    else if (name == "--scale") options.scale = std::max(1, ArgValue(value));
    else if (name == "--delayed") options.delayed = std::max(1, ArgValue(value));
    else if (name == "--repeats") options.repeats = std::max(1, ArgValue(value));
    else if (name == "--cases") {
      options.cases.clear();
      std::stringstream list(value);
      for (std::string one; std::getline(list, one, ',');) options.cases.insert(one);
    } else {
      throw Failed{"unknown option " + name};
    }
  }
  options.changed = std::clamp(options.changed, 1, options.files);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    const Options options = ParseOptions(argc, argv);
    // As on a desktop: no TZ, no proxy for loopback.
    unsetenv("TZ");
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(proxy);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    if (std::getenv("QUORVANEL_BIN_DIR") == nullptr) setenv("QUORVANEL_BIN_DIR", QUORVANEL_TOOLS_DIR, 1);
    test_support::TempRegistry registry;
    Bench bench(options);
    if (options.cases.count("full")) bench.Full();
    if (options.cases.count("outdated")) bench.Outdated();
    if (options.cases.count("check")) bench.CheckFiles();
    if (options.cases.count("scan")) bench.Scan();
    if (options.cases.count("scale")) bench.Scale();
    if (options.cases.count("delayed")) bench.Delayed();
    std::printf("\nratios (ours / theirs; full, outdated and check with %d files, %d MiB):\n", options.files,
                options.mib);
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
