// quorvanel-patch against hostile patch servers, one case per test: bodies
// that never end on each control file and on an archive, an archive over its
// listed size, a bomb, a file of another size than listed, escape codes in
// names, headers and bodies that trickle, a server that keeps silent. Each
// run must end by itself within its bound, write no file larger than its cap
// (the run has a file size limit: a larger file kills it), change nothing
// outside the game folder, leave the installed version as it was unless the
// case lets the update complete, print no control character, and say in the
// log which bound stopped it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_server/http_server.h"
#include "tests/support/scoped_env/scoped_env.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/zip_bomb/zip_bomb.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::InstalledVersion;
using test_support::JoinFields;
using test_support::ListFields;
using test_support::PatchSite;
using test_support::RawHttpServer;
using test_support::Snapshot;
using Fault = RawHttpServer::Fault;

constexpr const char* kOldVersion = "1.0.0";
constexpr const char* kDataFile = "data/b.bin";
constexpr std::int64_t kSlack = 64 << 10;  // the log and the small files of a run

// A patch site whose tree the raw test server serves, so that any one path
// can be made hostile.
class HostileSite {
 public:
  HostileSite() {
    site_.AddClientFile("a.txt", "first file\n");
    site_.AddClientFile(kDataFile, std::string(5000, 'b'));
    site_.AddGameFile("a.txt", "old");
    site_.Publish();
  }

  PatchSite& site() { return site_; }
  RawHttpServer& raw() { return raw_; }
  std::string version_url() const { return raw_.url("/version/"); }
  std::string tree_file(const std::string& path) const { return site_.tree() + path; }

  // The list record of the data file, changed by CHANGE.
  void ChangeDataRecord(const std::function<void(std::vector<std::string>&)>& change) {
    std::vector<std::string> lines = site_.ListLines();
    for (std::string& line : lines) {
      std::vector<std::string> fields = ListFields(line);
      if (fields[0] != std::string("./") + kDataFile) continue;
      change(fields);
      line = JoinFields(fields);
    }
    site_.WriteList(lines);
  }

  // Every file of the tree as a normal answer; the version file names this
  // server as the patch server.
  void ServeTree() {
    const std::string http_base = site_.server().url("");
    for (const auto& [relative, bytes] : Snapshot(site_.tree())) {
      std::string body = bytes;
      if (relative == "version/version") {
        for (std::size_t at; (at = body.find(http_base)) != std::string::npos;) {
          body.replace(at, http_base.size(), raw_.url(""));
        }
      }
      raw_.set_script("/" + relative, {{.body = body}});
    }
  }

 private:
  PatchSite site_;
  RawHttpServer raw_;
};

struct HostileCase {
  std::string name;
  // Makes the tree and the server hostile; ServeTree has run before.
  std::function<void(HostileSite&)> make;
  std::int64_t file_limit;  // no file of the run may grow beyond this
  int exit_status;
  bool updated;             // the update completes (the version is stored)
  std::string log_part;     // a text of update.log
  int timeout_ms = 0;       // QUORVANEL_TEST_HTTP_TIMEOUT_MS of the run, 0: none
  int deadline_ms = 60000;  // the run must have ended by itself by then
  int jobs = 1;             // quorvanel-patch --jobs
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name << " with --jobs " << c.jobs; }

void Answer(HostileSite& s, const std::string& path, RawHttpServer::Step step) {
  s.raw().set_script(path, {std::move(step)});
}

std::string ArchiveOf(const std::string& file) { return "/patch/" + file + ".zip"; }

const HostileCase kCases[] = {
    {"EndlessDeleteList", [](HostileSite& s) { Answer(s, "/version/dellist", {.fault = Fault::kEndless}); },
     (4 << 20) + kSlack, 0, true, "ERROR: SIZE CAP - the delete list is larger than 4194304 bytes"},
    {"EndlessChunkedVersionFile",
     [](HostileSite& s) { Answer(s, "/version/version", {.fault = Fault::kEndless, .chunked = true}); },
     (1 << 20) + kSlack, 1, false, "ERROR: SIZE CAP - the version file is larger than 1048576 bytes"},
    {"EndlessFileListArchive",
     [](HostileSite& s) { Answer(s, "/patch/filelist.zip", {.fault = Fault::kEndless}); },
     (64 << 20) + kSlack, 1, false, "ERROR: SIZE CAP - the file list archive is larger than 67108864 bytes"},
    {"EndlessArchive",
     [](HostileSite& s) { Answer(s, ArchiveOf(kDataFile), {.fault = Fault::kEndless, .chunked = true}); },
     kSlack, 1, false, "SIZE CAP(nZipSize "},
    {"ArchiveOverItsListedSize",
     [](HostileSite& s) {
       s.ChangeDataRecord([](std::vector<std::string>& f) { f[3] = std::to_string(std::stoi(f[3]) - 1); });
       s.ServeTree();
     },
     kSlack, 1, false, "SIZE CAP(nZipSize "},
    {"Bomb",
     [](HostileSite& s) {
       const std::string bomb = test_support::DeflateBomb("b.bin", std::size_t{1} << 30);
       test_support::WriteFile(s.tree_file(ArchiveOf(kDataFile)), bomb);
       s.ChangeDataRecord([&](std::vector<std::string>& f) { f[3] = std::to_string(bomb.size()); });
       s.ServeTree();
     },
     (2 << 20) + kSlack, 1, false,
     "UNZIP /Unpacked Size(1073741824 > 5000)R /Unpacked Size(1073741824 > 5000)R "},
    {"FileOfAnotherSizeThanListed",
     [](HostileSite& s) {
       s.ChangeDataRecord([](std::vector<std::string>& f) { f[2] = "5001"; });
       s.ServeTree();
     },
     kSlack, 1, false, "UNZIP /Unpacked Size(5000 != 5001)R "},
    // Escape codes in a file name and in the notice address: the output
    // shows them defused, the log keeps them.
    {"EscapeCodesInNames",
     [](HostileSite& s) {
       s.ChangeDataRecord([](std::vector<std::string>& f) { f[0] = "./data/\x1b]0;owned\x07\x1b[2Jb.bin"; });
       std::string version = test_support::ReadFile(s.tree_file("/version/version"));
       test_support::WriteFile(s.tree_file("/version/version"),
                               version + "notice=http://n/\x1b[2J\x9b\x32J\n");
       s.ServeTree();
     },
     kSlack, 0, true, "INFOURL : (16)http://n/\x1b[2J\x9b\x32J\n"},
    // Time: every bound is 1.5 s in these runs, so one address may lose 3 s
    // to time-outs over all its attempts.
    {"TrickledVersionFileHeaders",
     [](HostileSite& s) {
       Answer(s, "/version/version", {.fault = Fault::kTrickleHeaders, .trickle_ms = 100});
     },
     kSlack, 1, false, "ERROR: TIME-OUT BUDGET - ", 1500, 30000},
    {"TrickledArchiveBody",
     [](HostileSite& s) {
       Answer(s, ArchiveOf(kDataFile), {.fault = Fault::kTrickleBody, .trickle_ms = 100});
     },
     kSlack, 1, false, "RECEIVE(the body came at under 1024 bytes/s for ", 1500, 30000},
    {"SilentArchive", [](HostileSite& s) { Answer(s, ArchiveOf(kDataFile), {.fault = Fault::kSilent}); },
     kSlack, 1, false, "TIME-OUT BUDGET(", 1500, 30000},
};

// The cases whose run reaches the download loop, with four archives fetched
// at once: they must end the same way.
std::vector<HostileCase> WithFourJobs() {
  std::vector<HostileCase> cases;
  for (const HostileCase& c : kCases) {
    if (c.name.find("VersionFile") != std::string::npos || c.name == "EndlessFileListArchive") continue;
    cases.push_back(c);
    cases.back().jobs = 4;
  }
  return cases;
}

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  test_support::TempRegistry registry_;
  HostileSite hostile_;
};

TEST_P(HostileServerTest, RunEndsWithinItsBoundsAndKeepsToTheGameFolder) {
  const HostileCase& c = GetParam();
  hostile_.ServeTree();
  c.make(hostile_);
  PatchSite& site = hostile_.site();
  test_support::SetInstalledVersion(kOldVersion);
  const auto client_before = Snapshot(site.client());
  const auto tree_before = Snapshot(site.tree());

  const test_support::ScopedEnv bounds(
      "QUORVANEL_TEST_HTTP_TIMEOUT_MS",
      c.timeout_ms > 0 ? std::optional<std::string>(std::to_string(c.timeout_ms)) : std::nullopt);
  std::vector<std::string> argv = {"/usr/bin/prlimit",
                                   "--fsize=" + std::to_string(c.file_limit),
                                   "--",
                                   test_support::BuiltProgram("quorvanel-patch"),
                                   "--version-url",
                                   hostile_.version_url(),
                                   site.game()};
  if (c.jobs > 1) argv.insert(argv.end() - 1, {"--jobs", std::to_string(c.jobs)});
  const test_support::ProgramResult result = test_support::RunProgramWithin(argv, c.deadline_ms);

  EXPECT_EQ(result.status, c.exit_status) << result.out << result.err;
  // Not a terminal: plain lines, and no control character from anyone.
  for (const std::string* stream : {&result.out, &result.err}) {
    for (const char byte : *stream) {
      const auto code = static_cast<unsigned char>(byte);
      EXPECT_TRUE(code == '\n' || (code >= 0x20 && code != 0x7F))
          << "byte " << int{code} << " in " << *stream;
    }
  }
  EXPECT_EQ(InstalledVersion(), c.updated ? test_support::kServerVersion : kOldVersion);
  const std::string log = test_support::ReadFile(site.game() + "/update.log");
  EXPECT_NE(log.find(c.log_part), std::string::npos) << log;
  // Nothing outside the game folder changed; the run's temporaries are gone.
  EXPECT_EQ(Snapshot(site.client()), client_before);
  EXPECT_EQ(Snapshot(site.tree()), tree_before);
  std::vector<std::string> root;
  for (const auto& entry : fs::directory_iterator(site.root())) root.push_back(entry.path().filename());
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"client", "game", "tree"}));
  EXPECT_EQ(site.LeftTemporaries(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(site.game() + ArchiveOf(kDataFile).substr(6)));
  EXPECT_EQ(fs::exists(site.game() + "/" + kDataFile), c.updated);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& each) { return each.param.name; });
INSTANTIATE_TEST_SUITE_P(FourJobs, HostileServerTest, ::testing::ValuesIn(WithFourJobs()),
                         [](const ::testing::TestParamInfo<HostileCase>& each) { return each.param.name; });

}  // namespace
