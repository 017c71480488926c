// Runs the built quorvanel-mkpatch on small client folders and reads what it
// wrote the way the launcher will: version file, delete list, zipped file
// list, and each archive's entry name, time and bytes.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/patch/manifest.h"
#include "launcher/patch/minisign.h"
#include "launcher/patch/unz_file.h"
#include "quorvanel_version.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::int64_t utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

using test_support::ReadFile;

void WriteFile(const fs::path& p, const std::string& bytes, std::int64_t mtime) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

struct ZipEntry {
  std::string name;
  tm_unz time{};
  std::string bytes;
};

std::vector<ZipEntry> read_zip(const fs::path& archive) {
  std::vector<ZipEntry> entries;
  const UnzFile owner(unzOpen(archive.c_str()));
  unzFile zip = owner.get();
  EXPECT_NE(zip, nullptr) << archive;
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info info{};
    char name[512];
    EXPECT_EQ(unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    ZipEntry e{name, info.tmu_date, std::string(info.uncompressed_size, '\0')};
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    if (!e.bytes.empty()) {
      EXPECT_EQ(unzReadCurrentFile(zip, e.bytes.data(), e.bytes.size()), static_cast<int>(e.bytes.size()));
    }
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK);
    entries.push_back(std::move(e));
  }
  return entries;
}

struct ListLine {
  std::string name, time, size, zip_size, archive;
};

std::vector<ListLine> parse_list(const std::string& text) {
  std::vector<ListLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::string field;
    std::istringstream fields(line);
    while (std::getline(fields, field, '\x03')) f.push_back(field);
    EXPECT_EQ(f.size(), 5u) << line;
    if (f.size() == 5) lines.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  return lines;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ToolRun {
  int code = -1;
  std::string out, err;
};

class MkpatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = root_ / "client";
    tree_ = root_ / "tree";
    fs::create_directories(client_);
  }

  // A small client: files at the top and in sub-folders, a read-only one,
  // an empty one, and the splash program.
  void make_client() {
    WriteFile(client_ / "Quorvanel.bin", std::string(5000, 'q'), utc(2012, 7, 3, 3, 34, 56));
    WriteFile(client_ / "data/ui/main.ini", "[main]\nwidth=800\n", utc(2012, 7, 3, 20, 0, 57));
    WriteFile(client_ / "data/map01.low", std::string(70000, 'm'), utc(2020, 1, 31, 14, 59, 59));
    WriteFile(client_ / "data/readonly.dat", "read only", utc(2015, 5, 5, 5, 5, 5));
    fs::permissions(client_ / "data/readonly.dat", fs::perms::owner_read | fs::perms::group_read);
    WriteFile(client_ / "empty.txt", "", utc(2019, 12, 31, 15, 0, 0));
    WriteFile(client_ / "Splash.exe", "splash program", utc(2021, 2, 3, 4, 5, 6));
  }

  ToolRun mkpatch(const std::vector<std::string>& args, const std::string& env = "TZ=America/New_York") {
    const char* bin = std::getenv("QUORVANEL_BIN_DIR");
    const fs::path tool = fs::path(bin ? bin : "build/bin") / "quorvanel-mkpatch";
    std::string command = "env " + env + " " + quoted(tool.string());
    for (const auto& a : args) command += " " + quoted(a);
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int status = std::system(command.c_str());
    ToolRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  // The tests read the tree by its fixed names unless they ask for content names.
  std::vector<std::string> base_args(const fs::path& tree) {
    std::vector<std::string> args = common_args(tree);
    args.insert(args.end(), {"--naming", "fixed"});
    return args;
  }

  std::vector<std::string> common_args(const fs::path& tree) {
    return {"--client", client_.string(), "--out", tree.string(), "--version", "1.0.5",
            "--patch-url", "http://127.0.0.1:8080/patch", "--patch-url", "http://mirror.example/patch",
            "--notice", "http://notice.example/news.html", "--quiet"};
  }

  // The file list the tree's version file names.
  static std::string list_name(const fs::path& tree) {
    const std::string version = ReadFile(tree / "version/version");
    const auto at = version.find("filelist=");
    return at == std::string::npos ? "" : version.substr(at + 9, version.find('\n', at) - at - 9);
  }

  std::vector<ListLine> server_list(const fs::path& tree) {
    const std::string name = list_name(tree);
    const auto entries = read_zip(tree / "patch" / (name + ".zip"));
    EXPECT_EQ(entries.size(), 1u);
    if (entries.size() != 1) return {};
    EXPECT_EQ(entries[0].name, name);
    return parse_list(entries[0].bytes);
  }

  // The tree's manifest, checked against the files it describes: every
  // archive of the tree, every client file, the delete list, in list order.
  Manifest manifest_of(const fs::path& tree) {
    Manifest m;
    std::string error;
    EXPECT_TRUE(ParseManifest(ReadFile(tree / "patch" / ManifestName(list_name(tree))), m, error)) << error;
    EXPECT_EQ(m.dellist_sha256, Sha256Of(ReadFile(tree / "version/dellist")));
    const auto list = server_list(tree);
    EXPECT_EQ(m.archives.size(), list.size() + 1);
    EXPECT_EQ(m.files.size(), list.size());
    if (m.archives.size() != list.size() + 1 || m.files.size() != list.size()) return m;
    EXPECT_EQ(m.archives[0].path, "./" + list_name(tree) + ".zip");
    for (std::size_t i = 0; i < m.archives.size(); ++i) {
      const ManifestEntry& a = m.archives[i];
      if (i > 0) {
        EXPECT_EQ(a.path, list[i - 1].archive);
      }
      const std::string bytes = ReadFile(tree / "patch" / a.path.substr(2));
      EXPECT_EQ(a.size, bytes.size()) << a.path;
      EXPECT_EQ(a.sha256, Sha256Of(bytes)) << a.path;
    }
    for (std::size_t i = 0; i < m.files.size(); ++i) {
      const ManifestEntry& f = m.files[i];
      EXPECT_EQ(f.path, list[i].name);
      EXPECT_EQ(std::to_string(f.size), list[i].size) << f.path;
      EXPECT_EQ(f.sha256, Sha256Of(ReadFile(client_ / f.path.substr(2)))) << f.path;
    }
    return m;
  }

  void make_keys(const std::string& name) {
    const std::string command = "minisign -G -W -p " + quoted((root_ / (name + ".pub")).string()) + " -s " +
                                quoted((root_ / (name + ".key")).string()) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::map<std::string, ino_t> archive_inodes(const fs::path& tree) {
    std::map<std::string, ino_t> inodes;
    for (const auto& line : server_list(tree)) {
      struct stat st{};
      EXPECT_EQ(::stat((tree / "patch" / line.archive.substr(2)).c_str(), &st), 0);
      inodes[line.name] = st.st_ino;
    }
    return inodes;
  }

  test_support::TempDir folder_{"mkpatch_test"};
  fs::path root_{folder_.path()}, client_, tree_;
};

TEST_F(MkpatchTest, WritesTheTreeTheLauncherReads) {
  make_client();
  WriteFile(root_ / "dellist.txt", "old/stale.dll\r\n\n*logs\n", utc(2020, 1, 1, 0, 0, 0));
  auto args = base_args(tree_);
  args.insert(args.end(), {"--delete-list", (root_ / "dellist.txt").string()});
  const ToolRun r = mkpatch(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("6 files: 6 archives written, 0 reused"), std::string::npos) << r.out;

  EXPECT_EQ(ReadFile(tree_ / "version/version"),
            "version=1.0.5\nnotice=http://notice.example/news.html\nfilelist=filelist\n"
            "patch=http://127.0.0.1:8080/patch\npatch=http://mirror.example/patch\n");
  EXPECT_EQ(ReadFile(tree_ / "version/dellist"), "old/stale.dll\n*logs\n");

  // Times in the list are patch time (UTC+9) to the second, whatever TZ the
  // tool ran in; entry times are the same, rounded down to even seconds.
  struct Expected {
    std::string name, time, bytes;
    unsigned year, mon, mday, hour, min, sec;
  };
  const std::vector<Expected> expected = {
      {"./Splash.exe", "20210203130506", "splash program", 2021, 1, 3, 13, 5, 6},
      {"./Quorvanel.bin", "20120703123456", std::string(5000, 'q'), 2012, 6, 3, 12, 34, 56},
      {"./data/map01.low", "20200131235959", std::string(70000, 'm'), 2020, 0, 31, 23, 59, 58},
      {"./data/readonly.dat", "20150505140505", "read only", 2015, 4, 5, 14, 5, 4},
      {"./data/ui/main.ini", "20120704050057", "[main]\nwidth=800\n", 2012, 6, 4, 5, 0, 56},
      {"./empty.txt", "20200101000000", "", 2020, 0, 1, 0, 0, 0},
  };
  const auto list = server_list(tree_);
  ASSERT_EQ(list.size(), expected.size());
  std::set<fs::path> written = {tree_ / "version/version", tree_ / "version/dellist",
                                tree_ / "patch/filelist.zip", tree_ / "patch/index.html",
                                tree_ / "patch/filelist.manifest"};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ListLine& line = list[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(line.name, want.name);
    EXPECT_EQ(line.time, want.time);
    EXPECT_EQ(line.size, std::to_string(want.bytes.size()));
    EXPECT_EQ(line.archive, want.name + ".zip");
    const fs::path archive = tree_ / "patch" / line.archive.substr(2);
    written.insert(archive);
    EXPECT_EQ(line.zip_size, std::to_string(fs::file_size(archive)));

    const auto entries = read_zip(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, fs::path(want.name).filename().string());
    EXPECT_EQ(entries[0].bytes, want.bytes);
    const tm_unz& t = entries[0].time;
    EXPECT_EQ(std::vector<unsigned>({t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}),
              std::vector<unsigned>({want.year, want.mon, want.mday, want.hour, want.min, want.sec}));
  }
  std::set<fs::path> present;
  for (const auto& e : fs::recursive_directory_iterator(tree_)) {
    if (e.is_regular_file()) present.insert(e.path());
  }
  EXPECT_EQ(present, written);
  EXPECT_EQ(fs::status(tree_).permissions() & fs::perms::others_read, fs::perms::others_read);

  // Without a key the manifest is written unsigned, for signing elsewhere.
  EXPECT_EQ(manifest_of(tree_).version, "1.0.5");
  EXPECT_NE(r.out.find("manifest patch/filelist.manifest: serial "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", unsigned\n"), std::string::npos) << r.out;
}

TEST_F(MkpatchTest, RebuildRewritesOnlyChangedFiles) {
  make_client();
  ASSERT_EQ(mkpatch(base_args(tree_)).code, 0);
  const auto before = archive_inodes(tree_);

  // One file gets new bytes and a new time, one the same time but another size.
  WriteFile(client_ / "data/ui/main.ini", "[main]\nwidth=1024\n", utc(2013, 1, 1, 0, 0, 0));
  WriteFile(client_ / "empty.txt", "now longer", utc(2019, 12, 31, 15, 0, 0));
  const ToolRun again = mkpatch(base_args(tree_));
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("6 files: 2 archives written, 4 reused"), std::string::npos) << again.out;
  const auto after = archive_inodes(tree_);
  for (const auto& [name, inode] : after) {
    const bool changed = name == "./data/ui/main.ini" || name == "./empty.txt";
    EXPECT_EQ(inode != before.at(name), changed) << name;
  }
  const auto entries = read_zip(tree_ / "patch/data/ui/main.ini.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].bytes, "[main]\nwidth=1024\n");
  // Hashes of reused archives and unchanged files come from the old
  // manifest; of changed ones from the new bytes.
  manifest_of(tree_);

  // Into a fresh tree from the previous one: everything reused, and a file
  // that is gone from the client is gone from the list. The previous tree
  // has no manifest (as one written before manifests): the hashes are
  // computed from the files.
  fs::remove(client_ / "Splash.exe");
  fs::remove(tree_ / "patch/filelist.manifest");
  auto args = base_args(root_ / "next");
  args.insert(args.end(), {"--previous", tree_.string()});
  const ToolRun next = mkpatch(args);
  ASSERT_EQ(next.code, 0) << next.err;
  EXPECT_NE(next.out.find("5 files: 0 archives written, 5 reused"), std::string::npos) << next.out;
  EXPECT_EQ(server_list(root_ / "next").size(), 5u);
  manifest_of(root_ / "next");

  auto full = base_args(root_ / "next");
  full.push_back("--full");
  const ToolRun all = mkpatch(full);
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_NE(all.out.find("5 files: 5 archives written, 0 reused"), std::string::npos) << all.out;
}

// Launchers compare name, size and time to the minute: a file fixed and
// published again within its minute must still differ from their copy, and
// a file whose bytes are the same must not, whatever its own time says.
TEST_F(MkpatchTest, ChangedBytesAlwaysGetANewMinute) {
  make_client();
  ASSERT_EQ(mkpatch(base_args(tree_)).code, 0);
  const auto time_of = [&](const std::string& name) {
    for (const auto& line : server_list(tree_)) {
      if (line.name == name) return line.time;
    }
    return std::string("missing");
  };
  const auto entry_minute = [&](const std::string& archive) {
    const auto entries = read_zip(tree_ / "patch" / archive);
    return entries.size() == 1 ? entries[0].time.tm_hour * 100 + entries[0].time.tm_min : -1;
  };
  auto verbose = base_args(tree_);
  verbose.push_back("--verbose");

  // One byte fixed within the minute (05:00:57 patch time, now 05:00:10);
  // the splash program rewritten hours later; the client touched, its bytes
  // the same.
  WriteFile(client_ / "data/ui/main.ini", "[main]\nwidth=801\n", utc(2012, 7, 3, 20, 0, 10));
  WriteFile(client_ / "Splash.exe", "SPLASH PROGRAM", utc(2021, 2, 3, 9, 5, 6));
  WriteFile(client_ / "Quorvanel.bin", std::string(5000, 'q'), utc(2013, 1, 1, 0, 0, 0));
  const ToolRun fixed = mkpatch(verbose);
  ASSERT_EQ(fixed.code, 0) << fixed.err;
  EXPECT_NE(
      fixed.out.find("archived ./data/ui/main.ini (changed; same size and patch minute as in the previous "
                     "tree: published at 20120704050157 patch time"),
      std::string::npos)
      << fixed.out;
  EXPECT_NE(fixed.out.find("archived ./Splash.exe (changed)\n"), std::string::npos) << fixed.out;
  EXPECT_NE(fixed.out.find("6 files: 2 archives written, 4 reused"), std::string::npos) << fixed.out;
  EXPECT_EQ(time_of("./data/ui/main.ini"), "20120704050157");
  EXPECT_EQ(entry_minute("data/ui/main.ini.zip"), 501) << "the entry agrees with the list";
  EXPECT_EQ(read_zip(tree_ / "patch/data/ui/main.ini.zip")[0].bytes, "[main]\nwidth=801\n");
  EXPECT_EQ(time_of("./Splash.exe"), "20210203180506");
  EXPECT_EQ(time_of("./Quorvanel.bin"), "20120703123456");
  // The version did not change with the files.
  EXPECT_NE(fixed.err.find("warning: 2 files changed but the version is still \"1.0.5\""), std::string::npos)
      << fixed.err;
  manifest_of(tree_);

  // Published again unchanged: the moved minute stays, nothing is archived.
  const ToolRun again = mkpatch(verbose);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("6 files: 0 archives written, 6 reused"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("archived"), std::string::npos) << again.out;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(time_of("./data/ui/main.ini"), "20120704050157");

  // Fixed once more within its own minute, and --full: still a minute past
  // the previous tree, which --full reads for the times alone. By default
  // the run counts such files.
  WriteFile(client_ / "data/ui/main.ini", "[main]\nwidth=802\n", utc(2012, 7, 3, 20, 0, 30));
  auto full = base_args(tree_);
  full.insert(full.end(), {"--full", "--version", "1.0.6"});
  const ToolRun rebuilt = mkpatch(full);
  ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
  EXPECT_NE(rebuilt.out.find("1 changed files have the size and patch minute they had in the previous tree"),
            std::string::npos)
      << rebuilt.out;
  EXPECT_NE(rebuilt.out.find("6 files: 6 archives written, 0 reused"), std::string::npos) << rebuilt.out;
  EXPECT_EQ(rebuilt.err, "");
  EXPECT_EQ(time_of("./data/ui/main.ini"), "20120704050257");
  EXPECT_EQ(entry_minute("data/ui/main.ini.zip"), 502);
  EXPECT_EQ(time_of("./Splash.exe"), "20210203180506");

  // Without the previous tree's hashes the bytes are unknown: a file of the
  // same size whose time differs from the list's counts as changed, and is
  // moved when it must be.
  fs::remove(tree_ / "patch/filelist.manifest");
  WriteFile(client_ / "empty.txt", "", utc(2019, 12, 31, 15, 0, 1));
  const ToolRun unknown = mkpatch(verbose);
  ASSERT_EQ(unknown.code, 0) << unknown.err;
  EXPECT_NE(unknown.out.find("6 files: 3 archives written, 3 reused"), std::string::npos) << unknown.out;
  EXPECT_EQ(time_of("./empty.txt"), "20200101000100");
  EXPECT_EQ(time_of("./data/ui/main.ini"), "20120704050357");
  EXPECT_EQ(time_of("./Quorvanel.bin"), "20130101090000");
}

// A dry run reads everything a run reads and says what it would write; the
// old tree and its folder are left exactly as they were.
TEST_F(MkpatchTest, DryRunWritesNothing) {
  make_client();
  ASSERT_EQ(mkpatch(base_args(tree_)).code, 0);
  // Every name beside and in the tree, with inode, time and content.
  const auto state = [&]() {
    std::map<std::string, std::string> files;
    for (auto e = fs::recursive_directory_iterator(root_); e != fs::recursive_directory_iterator(); ++e) {
      if (e->path() == client_) e.disable_recursion_pending();
      if (e->path() == root_ / "stdout" || e->path() == root_ / "stderr" || e->path() == client_) continue;
      struct stat st {};
      EXPECT_EQ(::lstat(e->path().c_str(), &st), 0);
      const std::string bytes = e->is_regular_file() ? Sha256Hex(Sha256Of(ReadFile(e->path()))) : "";
      files[e->path().string()] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                  std::to_string(st.st_mtim.tv_nsec) + " " + bytes;
    }
    return files;
  };
  WriteFile(client_ / "data/ui/main.ini", "[main]\nwidth=801\n", utc(2012, 7, 3, 20, 0, 10));
  WriteFile(client_ / "new.txt", "new", utc(2020, 1, 1, 0, 0, 0));
  const auto before = state();

  auto args = base_args(tree_);
  args.insert(args.end(), {"--dry-run", "--verbose", "--version", "1.0.6"});
  const ToolRun dry = mkpatch(args);
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("would archive ./data/ui/main.ini (changed; same size and patch minute"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("would archive ./new.txt (new)\n"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("dry run: 7 files: 2 archives to write, 5 to reuse; 0 delete list entries; nothing "
                         "written\n"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(state(), before);

  // Into a new folder: not even that is made. A run it would refuse is
  // refused the same.
  args = base_args(root_ / "fresh");
  args.push_back("--dry-run");
  ASSERT_EQ(mkpatch(args).code, 0);
  WriteFile(client_ / "bad name.txt", "x", utc(2020, 1, 1, 0, 0, 0));
  args = base_args(tree_);
  args.push_back("--dry-run");
  EXPECT_EQ(mkpatch(args).code, 1);
  fs::remove(client_ / "bad name.txt");
  EXPECT_EQ(state(), before);
}

TEST_F(MkpatchTest, LeavesItsOwnTreeInsideTheClientOutOfTheList) {
  make_client();
  const fs::path inside = client_ / "served";
  ASSERT_EQ(mkpatch(base_args(inside)).code, 0);
  // A leftover temporary folder of a killed run is left out too.
  fs::create_directories(client_ / ".served.mkpatch-abc123");
  const ToolRun again = mkpatch(base_args(inside));
  ASSERT_EQ(again.code, 0) << again.err;
  for (const auto& line : server_list(inside)) {
    EXPECT_EQ(line.name.find("served"), std::string::npos) << line.name;
  }
  EXPECT_EQ(server_list(inside).size(), 6u);
}

// An archive lands at its own path in the player's folder before it is
// unpacked and deleted, and a partial download of it beside that: neither
// may take the name of a client file.
TEST_F(MkpatchTest, ArchiveNamesNeverClashWithClientFiles) {
  const std::int64_t t = utc(2020, 1, 1, 0, 0, 0);
  WriteFile(client_ / "data", "d", t);
  WriteFile(client_ / "data.zip.part", "a file of the game", t);
  WriteFile(client_ / "pack", "p", t);
  WriteFile(client_ / "PACK.zip", "a real zip file of the game", t);
  WriteFile(client_ / "pack.1.zip", "another", t);
  const ToolRun r = mkpatch(base_args(tree_));
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> archive_of;
  for (const auto& line : server_list(tree_)) archive_of[line.name] = line.archive;
  EXPECT_EQ(archive_of["./data"], "./data.1.zip");
  EXPECT_EQ(archive_of["./pack"], "./pack.2.zip");
  EXPECT_EQ(archive_of["./PACK.zip"], "./PACK.zip.zip");
  EXPECT_EQ(archive_of["./pack.1.zip"], "./pack.1.zip.zip");
  const auto entries = read_zip(tree_ / "patch/pack.2.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "pack");
}

// The longest list line the launcher reads is 259 characters with its line
// feed: a top-level name of 114 characters reaches it with a one-digit size
// (and a three-digit archive size) and passes it with a two-digit one.
TEST_F(MkpatchTest, ListLineLimitIsExact) {
  const std::string name(114, 'n');
  WriteFile(client_ / name, "x", utc(2020, 1, 1, 0, 0, 0));
  const ToolRun fits = mkpatch(base_args(tree_));
  ASSERT_EQ(fits.code, 0) << fits.err;
  const auto list = server_list(tree_);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].zip_size.size(), 3u);

  WriteFile(client_ / name, "0123456789", utc(2020, 1, 1, 0, 0, 0));
  const ToolRun too_long = mkpatch(base_args(tree_));
  EXPECT_EQ(too_long.code, 1);
  EXPECT_NE(too_long.err.find("would be 260 characters"), std::string::npos) << too_long.err;
  EXPECT_EQ(server_list(tree_)[0].size, "1") << "the old tree must stay";
}

TEST_F(MkpatchTest, RefusesClientsTheLauncherCannotRead) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string message;
  };
  const std::int64_t t = utc(2020, 1, 1, 0, 0, 0);
  const std::vector<Case> cases = {
      {"blank", [&](const fs::path& c) { WriteFile(c / "data/my file.txt", "x", t); }, "holds a blank"},
      {"blank in folder", [&](const fs::path& c) { WriteFile(c / "my data/a.txt", "x", t); },
       "holds a blank"},
      {"colon", [&](const fs::path& c) { WriteFile(c / "a:b", "x", t); }, "holds a colon"},
      {"backslash", [&](const fs::path& c) { WriteFile(c / "a\\b", "x", t); }, "backslash"},
      {"hash", [&](const fs::path& c) { WriteFile(c / "a#b", "x", t); }, "change the address"},
      {"letter case",
       [&](const fs::path& c) {
         WriteFile(c / "Data/a.txt", "x", t);
         WriteFile(c / "data/b.txt", "x", t);
       },
       "differ only in letter case"},
      {"own temporary name", [&](const fs::path& c) { WriteFile(c / "FileList.local", "x", t); },
       "own temporary files"},
      {"list name", [&](const fs::path& c) { WriteFile(c / "filelist.zip", "x", t); }, "own temporary files"},
      {"manifest name", [&](const fs::path& c) { WriteFile(c / "FileList.Manifest.minisig", "x", t); },
       "own temporary files"},
      {"link out",
       [&](const fs::path& c) {
         WriteFile(c.parent_path() / "outside.txt", "x", t);
         fs::create_symlink("../outside.txt", c / "out.txt");
       },
       "leading out of the client folder"},
      {"link to folder",
       [&](const fs::path& c) {
         WriteFile(c / "real/a.txt", "x", t);
         fs::create_directory_symlink("real", c / "alias");
       },
       "symbolic link to a folder"},
      {"dangling link", [&](const fs::path& c) { fs::create_symlink("nowhere", c / "gone"); },
       "leads nowhere"},
      {"time before 1980",
       [&](const fs::path& c) { WriteFile(c / "old.txt", "x", utc(1975, 1, 1, 0, 0, 0)); }, "1980 to 2107"},
      {"empty client", [&](const fs::path&) {}, "holds no files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::create_directories(client_);
    if (c.what != "empty client") WriteFile(client_ / "good.txt", "fine", t);
    c.make(client_);
    const ToolRun r = mkpatch(base_args(tree_));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tree_));
    for (const auto& e : fs::directory_iterator(root_)) {
      EXPECT_EQ(e.path().filename().string().find(".tree.mkpatch-"), std::string::npos);
    }
  }
}

TEST_F(MkpatchTest, RefusesValuesAndDeleteEntriesTheLauncherCannotRead) {
  WriteFile(client_ / "good.txt", "fine", utc(2020, 1, 1, 0, 0, 0));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  std::vector<std::string> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.insert(seventeen.end(), {"--patch-url", "http://h" + std::to_string(i) + "/patch"});
  int lists = 0;
  const auto dellist = [&](const std::string& text) {
    const fs::path file = root_ / ("del" + std::to_string(++lists) + ".txt");
    WriteFile(file, text, utc(2020, 1, 1, 0, 0, 0));
    return std::vector<std::string>{"--delete-list", file.string()};
  };
  const std::vector<Case> cases = {
      {{"--version", std::string(260, 'v')}, 2, "at most 259"},
      {{"--version", "first version."}, 2, "fresh installs would never update"},
      {{"--version", "1.0;beta"}, 2, "holds ';'"},
      {{"--notice", "http://n.example/a b ;x"}, 2, "holds ';'"},
      {{"--patch-url", "https://secure.example/patch"}, 2, "must begin with \"http://\""},
      {{"--patch-url", "http://other.example/elsewhere"}, 2, "has another path"},
      {seventeen, 2, "at most 16"},
      {{"--file-list", "lists/all"}, 2, "only letters"},
      {{"--version-url", "https://p.example/version"}, 2, "must end with \"/\""},
      {dellist(std::string(31, 'd') + "\n" + std::string(32, 'e') + "\n"), 1, "line 2"},
      {dellist("../x.dll\n"), 1, "not a relative path"},
      {dellist("C:/x.dll\n"), 1, "not a relative path"},
      {dellist("logs*\n"), 1, "first character"},
      {{"--serial", "0"}, 2, "from 1 to 2^63 - 1"},
      {{"--serial", "9223372036854775808"}, 2, "from 1 to 2^63 - 1"},
      {{"--valid-days", "3651"}, 2, "from 1 to 3650"},
      {{"--valid-days", "-1"}, 2, "from 1 to 3650"},
      {{"--channel", "live/2"}, 2, "may hold only letters"},
      {{"--channel", ""}, 2, "is empty or longer than 64"},
      {{"--manifest-format", "3"}, 2, "must be 1 or 2"},
      {{"--channel", "live", "--manifest-format", "1"}, 2, "--channel needs format 2"},
      {{"--naming", "hashed"}, 2, "--naming \"hashed\" must be \"content\" or \"fixed\""},
      {{"--keep-versions", "0"}, 2, "--keep-versions \"0\" must be a whole number from 1 to 1000"},
      {{"--prune"}, 2, "--prune needs content names"},
      {{"--sign-key", (root_ / "none.key").string()}, 1, "none.key: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto args = base_args(tree_);
    // Later values replace the base ones; patch addresses add to them.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = mkpatch(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tree_));
  }
  // A 31-character entry (32 with its line feed) is the longest applied.
  auto args = base_args(tree_);
  const auto ok = dellist(std::string(31, 'd') + "\n");
  args.insert(args.end(), ok.begin(), ok.end());
  ASSERT_EQ(mkpatch(args).code, 0);
  EXPECT_EQ(ReadFile(tree_ / "version/dellist"), std::string(31, 'd') + "\n");
}

// Help, the tool's own version, and usage errors naming the bad argument;
// values also as "--option=VALUE" and options shortened.
TEST_F(MkpatchTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "quorvanel-mkpatch " QUORVANEL_VERSION "\n", ""},
      {{"-h"}, 0, "Usage: quorvanel-mkpatch --client DIR", ""},
      {{"--help", "--bogus"}, 0, "\n  -h, --help          this text\n", ""},
      {{"--bogus"}, 2, "", "unknown argument \"--bogus\"\nTry 'quorvanel-mkpatch --help'.\n"},
      {{"-x"}, 2, "", "unknown argument \"-x\""},
      {{"stray"}, 2, "", "unknown argument \"stray\""},
      {{"--ver", "1.0"}, 2, "", "unknown argument \"--ver\""},  // --version or --version-url
      {{"--client"}, 2, "", "--client needs a value"},
      {{"--full=yes"}, 2, "", "--full takes no value"},
      {{"--version", "1.0"}, 2, "", "--client DIR is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun r = mkpatch(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(c.code == 0 ? r.err : r.out, "");
  }

  WriteFile(client_ / "good.txt", "fine", utc(2020, 1, 1, 0, 0, 0));
  const ToolRun r = mkpatch({"--client=" + client_.string(), "--out=" + tree_.string(), "--version=1.0.6",
                             "--patch=http://127.0.0.1:8080/patch", "--qui"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Content names by default: the list is named after the serial.
  EXPECT_TRUE(std::regex_match(ReadFile(tree_ / "version/version"),
                               std::regex("version=1\\.0\\.6\nfilelist=filelist\\.[0-9]+\n"
                                          "patch=http://127\\.0\\.0\\.1:8080/patch\n")))
      << ReadFile(tree_ / "version/version");
}

// A client or tree folder that cannot be used is named with the reason.
TEST_F(MkpatchTest, SaysWhyAFolderCannotBeUsed) {
  WriteFile(client_ / "good.txt", "fine", utc(2020, 1, 1, 0, 0, 0));
  WriteFile(root_ / "afile", "a plain file", utc(2020, 1, 1, 0, 0, 0));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string missing = (root_ / "missing").string();
  const std::string file = (root_ / "afile").string();
  const std::vector<Case> cases = {
      {{"--client", missing}, "the client folder " + missing + " cannot be opened: No such file or directory"},
      {{"--client", file}, "the client folder " + file + " cannot be opened: Not a directory"},
      {{"--out", file + "/tree"}, file + " is a file, not a folder: the tree cannot be made in it"},
      {{"--out", file + "/sub/tree"}, "the folder " + file + "/sub for the tree cannot be used: Not a directory"},
      {{"--out", missing + "/tree"}, "the folder " + missing + " for the tree does not exist"},
      {{"--out", file}, file + " exists and is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto args = base_args(tree_);
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = mkpatch(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "quorvanel-mkpatch: " + c.message + "\n");
  }
  EXPECT_EQ(ReadFile(root_ / "afile"), "a plain file");
}

TEST_F(MkpatchTest, KeepsFoldersThatAreNotPatchTrees) {
  WriteFile(client_ / "good.txt", "fine", utc(2020, 1, 1, 0, 0, 0));
  WriteFile(tree_ / "notes.txt", "someone's notes", utc(2020, 1, 1, 0, 0, 0));
  const ToolRun r = mkpatch(base_args(tree_));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is not a patch tree"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(tree_ / "notes.txt"), "someone's notes");

  // Not even when the archives come from another tree.
  auto args = base_args(root_ / "good");
  ASSERT_EQ(mkpatch(args).code, 0);
  args = base_args(tree_);
  args.insert(args.end(), {"--previous", (root_ / "good").string()});
  EXPECT_EQ(mkpatch(args).code, 1);
  EXPECT_EQ(ReadFile(tree_ / "notes.txt"), "someone's notes");

  const ToolRun over_client = mkpatch(base_args(root_));
  EXPECT_EQ(over_client.code, 1);
  EXPECT_NE(over_client.err.find("would replace the client folder"), std::string::npos) << over_client.err;
}

// A signed tree is the unsigned tree plus the signature: a launcher that
// knows nothing of manifests sees the same files.
TEST_F(MkpatchTest, SignedTreeIsTheUnsignedTreeAndASignature) {
  make_client();
  make_keys("key");
  WriteFile(root_ / "dellist.txt", "old/stale.dll\n", utc(2020, 1, 1, 0, 0, 0));
  auto args = base_args(tree_);
  args.insert(args.end(), {"--delete-list", (root_ / "dellist.txt").string()});
  ASSERT_EQ(mkpatch(args).code, 0);
  const fs::path signed_tree = root_ / "signed";
  args[3] = signed_tree.string();
  args.insert(args.end(), {"--sign-key", (root_ / "key.key").string()});
  const ToolRun r = mkpatch(args);
  ASSERT_EQ(r.code, 0) << r.err;

  std::set<fs::path> unsigned_files, signed_files;
  for (const auto& e : fs::recursive_directory_iterator(tree_)) {
    if (e.is_regular_file()) unsigned_files.insert(fs::relative(e.path(), tree_));
  }
  for (const auto& e : fs::recursive_directory_iterator(signed_tree)) {
    if (e.is_regular_file()) signed_files.insert(fs::relative(e.path(), signed_tree));
  }
  std::set<fs::path> expected = unsigned_files;
  expected.insert("patch/filelist.manifest.minisig");
  EXPECT_EQ(signed_files, expected);
  for (const fs::path& file : unsigned_files) {
    SCOPED_TRACE(file);
    if (file == "patch/filelist.manifest") continue;  // its own serial and expiry
    if (file == "patch/filelist.zip") {
      // The list is zipped with the time of the run: compare what it holds.
      const auto a = read_zip(tree_ / file), b = read_zip(signed_tree / file);
      ASSERT_EQ(a.size(), 1u);
      ASSERT_EQ(b.size(), 1u);
      EXPECT_EQ(a[0].name, b[0].name);
      EXPECT_EQ(a[0].bytes, b[0].bytes);
      continue;
    }
    EXPECT_EQ(ReadFile(tree_ / file), ReadFile(signed_tree / file));
  }
  manifest_of(signed_tree);

  // minisign checks the tree with the public key; so do we.
  const std::string manifest = (signed_tree / "patch/filelist.manifest").string();
  const std::string check = "minisign -V -H -p " + quoted((root_ / "key.pub").string()) + " -m " + quoted(manifest) +
                            " >" + quoted((root_ / "minisign.out").string()) + " 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(root_ / "minisign.out");
  EXPECT_NE(ReadFile(root_ / "minisign.out").find("\tfile:filelist.manifest\thashed"), std::string::npos);
  MinisignPublicKey key;
  std::string error, comment;
  ASSERT_TRUE(ParseMinisignPublicKeyFile(ReadFile(root_ / "key.pub"), key, error)) << error;
  EXPECT_EQ(MinisignVerify(ReadFile(manifest), ReadFile(manifest + ".minisig"), key, comment, error),
            MinisignResult::kValid)
      << error;
  EXPECT_NE(r.out.find("signed with key " + MinisignKeyIdText(key.key_id) +
                       " (patch/filelist.manifest.minisig)\n"),
            std::string::npos)
      << r.out;

  // Keys it cannot sign with refuse the run before anything is written.
  const std::string key_text = ReadFile(root_ / "key.key");
  std::string with_password = key_text;
  const std::size_t key_line = with_password.find('\n') + 1;
  with_password.replace(key_line, 4, "RWRT");  // "Ed" and a key derivation of "S..."
  WriteFile(root_ / "password.key", with_password, utc(2020, 1, 1, 0, 0, 0));
  struct Case {
    std::string key, message;
  };
  for (const Case& c : {Case{(root_ / "key.pub").string(), "not a minisign secret key file"},
                        Case{(root_ / "password.key").string(), "protected by a password"}}) {
    SCOPED_TRACE(c.key);
    auto refused = base_args(root_ / "refused");
    refused.insert(refused.end(), {"--sign-key", c.key});
    const ToolRun run = mkpatch(refused);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(root_ / "refused"));
  }
}

// Format 1 for launchers that read no other: the same tree, its manifest
// without the file list line.
TEST_F(MkpatchTest, ManifestFormatOneNamesNoFileList) {
  make_client();
  auto args = base_args(tree_);
  args.insert(args.end(), {"--manifest-format", "1"});
  const ToolRun r = mkpatch(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string text = ReadFile(tree_ / "patch/filelist.manifest");
  EXPECT_TRUE(text.starts_with("quorvanel-manifest 1\n")) << text;
  EXPECT_EQ(text.find("\nfilelist "), std::string::npos) << text;
  EXPECT_EQ(manifest_of(tree_).file_list, "");

  ASSERT_EQ(mkpatch(base_args(tree_)).code, 0);  // the next build is format 2 again
  EXPECT_TRUE(ReadFile(tree_ / "patch/filelist.manifest").starts_with("quorvanel-manifest 2\n"));
  EXPECT_EQ(manifest_of(tree_).file_list, "filelist");
}

// Launchers refuse a serial below the one they installed: every new tree
// passes the old one, within one second too, and --serial cannot go back.
TEST_F(MkpatchTest, SerialsOnlyGrow) {
  make_client();
  const std::int64_t start = std::time(nullptr);
  ASSERT_EQ(mkpatch(base_args(tree_)).code, 0);
  const Manifest first = manifest_of(tree_);
  const std::int64_t end = std::time(nullptr);
  EXPECT_GE(first.serial, static_cast<std::uint64_t>(start));
  EXPECT_LE(first.serial, static_cast<std::uint64_t>(end));
  EXPECT_GE(first.expires, start + 30 * 86400);
  EXPECT_LE(first.expires, end + 30 * 86400);

  ASSERT_EQ(mkpatch(base_args(tree_)).code, 0);
  const std::uint64_t second = manifest_of(tree_).serial;
  EXPECT_GT(second, first.serial);

  auto args = base_args(tree_);
  args.insert(args.end(), {"--serial", std::to_string(second)});
  const ToolRun back = mkpatch(args);
  EXPECT_EQ(back.code, 1);
  EXPECT_NE(back.err.find("is not above the serial " + std::to_string(second)), std::string::npos) << back.err;
  EXPECT_EQ(manifest_of(tree_).serial, second) << "the old tree must stay";

  args = base_args(tree_);
  args.insert(args.end(), {"--serial", "9000000000000000000", "--valid-days", "1"});
  ASSERT_EQ(mkpatch(args).code, 0);
  const Manifest chosen = manifest_of(tree_);
  EXPECT_EQ(chosen.serial, 9000000000000000000u);
  EXPECT_LE(chosen.expires, std::time(nullptr) + 86400);

  // A full rebuild, and a fresh tree from this one, still pass it.
  args = base_args(tree_);
  args.push_back("--full");
  ASSERT_EQ(mkpatch(args).code, 0);
  EXPECT_EQ(manifest_of(tree_).serial, 9000000000000000001u);
  args = base_args(root_ / "next");
  args.insert(args.end(), {"--previous", tree_.string()});
  ASSERT_EQ(mkpatch(args).code, 0);
  EXPECT_EQ(manifest_of(root_ / "next").serial, 9000000000000000002u);
}

// Content names: every archive is named after its bytes and the list after
// the serial, so no name ever stands for other bytes; a new tree keeps the
// earlier one beside it and reuses its unchanged archives under their names.
TEST_F(MkpatchTest, ContentNamesNeverStandForOtherBytes) {
  make_client();
  WriteFile(client_ / "data/readonly.dat.0123456789abcdef.zip", "a client file shaped like an archive name",
            utc(2015, 5, 5, 5, 5, 5));
  auto args = base_args(tree_);
  args.insert(args.end(), {"--naming", "content"});
  const ToolRun r = mkpatch(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const Manifest first = manifest_of(tree_);
  const std::string first_list = list_name(tree_);
  EXPECT_EQ(first_list, "filelist." + std::to_string(first.serial));
  std::set<fs::path> written = {"version/version",
                                "version/dellist",
                                "patch/index.html",
                                "mkpatch-trees",
                                "patch/" + first_list + ".zip",
                                "patch/" + first_list + ".manifest"};
  std::map<std::string, std::string> archive_of;
  for (const ListLine& line : server_list(tree_)) {
    const std::string hash =
        Sha256Hex(Sha256Of(ReadFile(tree_ / "patch" / line.archive.substr(2)))).substr(0, 16);
    const std::string stem = line.name == "./data/readonly.dat" ? line.name + ".1" : line.name;
    EXPECT_EQ(line.archive, stem + "." + hash + ".zip");
    archive_of[line.name] = line.archive;
    written.insert("patch/" + line.archive.substr(2));
  }
  std::set<fs::path> present;
  for (const auto& e : fs::recursive_directory_iterator(tree_)) {
    if (e.is_regular_file()) present.insert(e.path().lexically_relative(tree_));
  }
  EXPECT_EQ(present, written);
  EXPECT_EQ(ReadFile(tree_ / "mkpatch-trees"),
            "# quorvanel-mkpatch: the trees this folder holds, oldest first\npatch/" + first_list + ".zip\n");

  // One file changes: one archive is written, under a new name; the others
  // keep name and inode; the first tree is still whole beside the new one.
  const auto before = archive_inodes(tree_);
  WriteFile(client_ / "data/ui/main.ini", "[main]\nwidth=1024\n", utc(2013, 1, 1, 0, 0, 0));
  args.insert(args.end(), {"--version", "1.0.6"});
  const ToolRun again = mkpatch(args);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("7 files: 1 archives written, 6 reused"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("1 earlier trees kept beside it (mkpatch-trees), 0 pruned"), std::string::npos)
      << again.out;
  manifest_of(tree_);
  const auto after = archive_inodes(tree_);
  for (const ListLine& line : server_list(tree_)) {
    const bool changed = line.name == "./data/ui/main.ini";
    EXPECT_EQ(line.archive != archive_of[line.name], changed) << line.name;
    EXPECT_EQ(after.at(line.name) != before.at(line.name), changed) << line.name;
  }
  for (const fs::path& file : written) {
    if (file == "version/version" || file == "version/dellist") continue;
    EXPECT_TRUE(fs::exists(tree_ / file)) << file;
  }
  EXPECT_EQ(read_zip(tree_ / "patch" / archive_of["./data/ui/main.ini"].substr(2))[0].bytes,
            "[main]\nwidth=800\n");
}

// Which trees a folder keeps over a sequence of publishes: every tree stays
// until --prune, which keeps the files of the new tree and the K - 1 before
// it (an archive they share with an older tree included) and removes the
// rest; a tree with fixed names counts as one earlier tree, and fixed names
// replace everything again.
TEST_F(MkpatchTest, KeepVersionsAndPrune) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> steps;  // extra options of each publish
    std::set<int> kept;                           // trees whose files stay
  };
  const std::vector<std::string> plain;
  const std::vector<std::string> fixed = {"--naming", "fixed"};
  const std::vector<Case> cases = {
      {"without --prune every tree stays", {plain, plain, plain, plain}, {0, 1, 2, 3}},
      {"--prune keeps the last 3", {plain, plain, plain, {"--prune"}}, {1, 2, 3}},
      {"--keep-versions 1", {plain, plain, {"--prune", "--keep-versions", "1"}}, {2}},
      {"more kept than there are", {plain, plain, {"--prune", "--keep-versions", "5"}}, {0, 1, 2}},
      {"a fixed-named tree kept", {fixed, plain, {"--prune", "--keep-versions", "3"}}, {0, 1, 2}},
      {"a fixed-named tree pruned", {fixed, plain, {"--prune", "--keep-versions", "2"}}, {1, 2}},
      {"back to fixed names", {plain, plain, fixed}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tree_);
    fs::remove_all(client_);
    WriteFile(client_ / "same.bin", "the same in every tree", utc(2020, 1, 1, 0, 0, 0));
    std::vector<std::set<std::string>> names;  // the files each tree names
    std::vector<std::string> lists;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      WriteFile(client_ / "data/changing.txt", "bytes of tree " + std::to_string(i),
                utc(2020, 2, 1 + static_cast<int>(i), 0, 0, 0));
      auto args = base_args(tree_);
      args.insert(args.end(), {"--naming", "content", "--version", "1.0." + std::to_string(i)});
      args.insert(args.end(), c.steps[i].begin(), c.steps[i].end());
      const ToolRun r = mkpatch(args);
      ASSERT_EQ(r.code, 0) << r.err;
      const std::string list = "patch/" + list_name(tree_) + ".zip";
      std::set<std::string> files = {list, "patch/" + ManifestName(list_name(tree_))};
      for (const ListLine& line : server_list(tree_)) files.insert("patch/" + line.archive.substr(2));
      names.push_back(files);
      lists.push_back(list);
    }
    std::set<std::string> kept_files;
    std::string record = "# quorvanel-mkpatch: the trees this folder holds, oldest first\n";
    for (int i : c.kept) {
      kept_files.insert(names[i].begin(), names[i].end());
      record += lists[i] + "\n";
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (const std::string& file : names[i]) {
        EXPECT_EQ(fs::exists(tree_ / file), kept_files.contains(file)) << "tree " << i << ": " << file;
      }
    }
    const bool content = c.steps.back() != fixed;
    EXPECT_EQ(content ? ReadFile(tree_ / "mkpatch-trees") : "", record.substr(content ? 0 : record.size()));
    EXPECT_EQ(fs::exists(tree_ / "mkpatch-trees"), content);
  }

  // A kept tree whose list cannot be read stops --prune: what it names is
  // unknown. The tree is left as it was.
  auto args = base_args(tree_);
  args.insert(args.end(), {"--naming", "content", "--version", "1.0.8"});
  ASSERT_EQ(mkpatch(args).code, 0);
  const std::string gone = "patch/" + list_name(tree_) + ".zip";
  WriteFile(client_ / "data/changing.txt", "once more", utc(2021, 1, 1, 0, 0, 0));
  args.insert(args.end(), {"--version", "1.0.9"});
  ASSERT_EQ(mkpatch(args).code, 0);
  ASSERT_TRUE(fs::remove(tree_ / gone));
  const std::string version = ReadFile(tree_ / "version/version");
  args.insert(args.end(), {"--version", "1.0.10", "--prune"});
  const ToolRun refused = mkpatch(args);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("the tree " + gone + " that stays cannot be read"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("nothing written"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(tree_ / "version/version"), version);
}

}  // namespace
