// Verified updates through the built quorvanel-patch against trees that the
// real quorvanel-mkpatch signs with keys the real minisign made: every case
// of the manifest, with and without a trusted key; repair by content; a full
// disk found before anything is fetched.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/app/registry_functions.h"
#include "launcher/patch/manifest.h"
#include "launcher/patch/minisign.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::Differences;
using test_support::InstalledVersion;
using test_support::kServerVersion;
using test_support::PatchSite;
using test_support::ProgramResult;
using test_support::RunProgram;
using test_support::SetInstalledVersion;
using test_support::Snapshot;

const std::vector<std::string> kNone;
constexpr const char* kRegistryKey = "Software\\Derumo\\Quorvanel_LF";
constexpr const char* kInstalled = "1.0.0";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string StoredSerial() {
  char buffer[kRegValueSize] = {};
  if (ReadRegValue(kRegistryKey, buffer, "ManifestSerial", HKEY_CURRENT_USER) != REG_OK) return {};
  return buffer;
}

void SetStoredSerial(const std::string& serial) {
  ASSERT_EQ(WriteRegValue(kRegistryKey, serial.c_str(), "ManifestSerial", HKEY_CURRENT_USER), REG_OK);
}

// A zip of one deflated entry NAME holding CONTENT.
void WriteZip(const std::string& path, const std::string& name, const std::string& content) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  zip_fileinfo info{};
  info.tmz_date = {0, 0, 12, 1, 0, 2024};
  ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

class VerifiedUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeKeys("trusted");
    MakeKeys("other");
    site_.AddClientFile("a.txt", std::string(1000, 'a'));
    site_.AddClientFile("data/c.dat", std::string(250000, 'c'));
    test_support::WriteFile(site_.root() + "/removed.txt", "old.txt\n");
  }

  std::string Key(const std::string& name) const { return site_.root() + "/" + name; }
  void MakeKeys(const std::string& name) {
    const ProgramResult made =
        RunProgram({"/usr/bin/minisign", "-G", "-W", "-p", Key(name + ".pub"), "-s", Key(name + ".key")});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  void Publish(const std::string& key = "trusted", const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--delete-list", site_.root() + "/removed.txt", "--sign-key",
                                     Key(key + ".key")};
    args.insert(args.end(), extra.begin(), extra.end());
    site_.Publish(kServerVersion, args);
  }
  std::string Manifest() const { return site_.tree() + "/patch/filelist.manifest"; }
  // Rewrites the tree's manifest through EDIT and signs it again with the
  // trusted key, as an operator with that key could.
  void Resign(const std::function<void(::Manifest&)>& edit) {
    ::Manifest manifest;
    std::string error;
    ASSERT_TRUE(ParseManifest(test_support::ReadFile(Manifest()), manifest, error)) << error;
    edit(manifest);
    const std::string text = ManifestText(manifest);
    MinisignSecretKey key;
    ASSERT_TRUE(ParseMinisignSecretKeyFile(test_support::ReadFile(Key("trusted.key")), key, error)) << error;
    test_support::WriteFile(Manifest(), text);
    test_support::WriteFile(Manifest() + ".minisig",
                            MinisignSign(text, key, "timestamp:1\tfile:filelist.manifest"));
  }

  // A game folder at the installed version, with a file the delete list removes.
  void ResetGame() {
    fs::remove_all(site_.game());
    fs::create_directory(site_.game());
    site_.AddGameFile("old.txt", "removed by the delete list");
    SetInstalledVersion(kInstalled);
  }
  ProgramResult Patch(bool trust, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {BuiltProgram("quorvanel-patch"), "--version-url", site_.version_url()};
    if (trust) argv.insert(argv.end(), {"--trust-key", Key("trusted.pub")});
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(site_.game());
    return RunProgram(argv);
  }
  std::vector<std::string> GameDifferences() const {
    return Differences(site_.GameFiles(), Snapshot(site_.client()));
  }
  int ArchiveRequests() {
    return site_.server().requests("/patch/a.txt.zip") + site_.server().requests("/patch/data/c.dat.zip");
  }
  std::string Log() const { return test_support::ReadFile(site_.game() + "/update.log"); }
  std::string TreeSerial() const {
    ::Manifest manifest;
    std::string error;
    EXPECT_TRUE(ParseManifest(test_support::ReadFile(Manifest()), manifest, error)) << error;
    return std::to_string(manifest.serial);
  }

  test_support::TempRegistry registry_;
  PatchSite site_;
};

// Each case once with the trusted key and once without. With the key, a
// tree that does not check out is refused before anything is deleted or
// fetched beyond the version file and the manifest; a delete list, file
// list or archive changed after signing is used for nothing. Without the key
// every tree installs as it always did.
TEST_F(VerifiedUpdateTest, EveryManifestCaseWithAndWithoutATrustedKey) {
  enum class Fetched { kManifest, kDeleteList, kFileList, kArchives };
  struct Row {
    const char* name;
    std::function<void()> prepare;  // after the tree is published
    std::string box;                // "" for a successful run
    std::string log;
    Fetched fetched;
    std::vector<std::string> differences;  // of the game folder from the client folder
  };
  const auto refused = [](const std::string& reason) {
    return "Can't Verify Update Files (" + reason + "). Nothing was changed. Please Try Again Later.";
  };
  const std::vector<std::string> untouched = {"a.txt", "data/c.dat", "old.txt"};
  const std::vector<Row> rows = {
      {"valid", [] {}, "", "Manifest verified : version [1.0.1] serial [", Fetched::kArchives, {}},
      {"missing", [&] { fs::remove(Manifest()); }, refused("missing"),
       "(missing): the patch server has no manifest", Fetched::kManifest, untouched},
      {"signature missing", [&] { fs::remove(Manifest() + ".minisig"); }, refused("missing"),
       "(missing): the patch server has no signature", Fetched::kManifest, untouched},
      {"signed by another key", [&] { Publish("other"); }, refused("bad signature"),
       "(bad signature): ", Fetched::kManifest, untouched},
      {"a byte changed",
       [&] {
         std::string text = test_support::ReadFile(Manifest());
         text[text.find("serial ") + 7] ^= 1;
         test_support::WriteFile(Manifest(), text);
       },
       refused("bad signature"), "(bad signature): ", Fetched::kManifest, untouched},
      {"expired", [&] { Resign([](::Manifest& m) { m.expires = 1700000000; }); }, refused("expired"),
       "(expired): the manifest expired at 2023-11-14T22:13:20Z", Fetched::kManifest, untouched},
      {"another version", [&] { Resign([](::Manifest& m) { m.version = "1.0.2"; }); }, refused("invalid"),
       "(invalid): the manifest is for version [1.0.2], the version file announces [1.0.1]",
       Fetched::kManifest, untouched},
      {"rollback", [&] { SetStoredSerial(std::to_string(std::stoull(TreeSerial()) + 1)); },
       refused("rollback"), "(rollback): serial ", Fetched::kManifest, untouched},
      {"delete list changed after signing",
       [&] { test_support::WriteFile(site_.tree() + "/version/dellist", "old.txt\na.txt\n"); },
       refused("invalid"), "(invalid): the delete list is not the manifest's: size 14, not 8",
       Fetched::kDeleteList, untouched},
      {"file list changed after signing",
       [&] { site_.WriteList(site_.ListLines()); },
       "Can't Get Filelist From Update Server. Please Try again.",
       "ERROR: filelist.zip is not the manifest's: ",
       Fetched::kFileList,
       {"a.txt", "data/c.dat"}},
      {"archive changed after signing",
       [&] { WriteZip(site_.tree() + "/patch/a.txt.zip", "a.txt", std::string(1000, 'b')); },
       "Updating Process Fail. Please Try Again.",
       "MANIFEST(SHA-256 ",
       Fetched::kArchives,
       {"a.txt"}},
  };
  const auto requests = [&](const std::string& path) { return site_.server().requests(path); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Publish();
    row.prepare();
    const std::string serial_before = StoredSerial();
    ResetGame();
    const int dellists = requests("/version/dellist");
    const int lists = requests("/patch/filelist.zip");
    const int archives = ArchiveRequests();

    const ProgramResult trusted = Patch(true);
    const bool ok = row.box.empty();
    EXPECT_EQ(trusted.status, ok ? 0 : 1) << trusted.out << trusted.err;
    EXPECT_EQ(trusted.err, ok ? "" : "Quorvanel Launcher: " + row.box + "\n");
    EXPECT_TRUE(Has(Log(), row.log)) << Log();
    EXPECT_EQ(requests("/version/dellist") > dellists, row.fetched >= Fetched::kDeleteList);
    EXPECT_EQ(requests("/patch/filelist.zip") > lists, row.fetched >= Fetched::kFileList);
    EXPECT_EQ(ArchiveRequests() > archives, row.fetched >= Fetched::kArchives);
    std::vector<std::string> differences = GameDifferences();
    std::sort(differences.begin(), differences.end());
    EXPECT_EQ(differences, row.differences);
    EXPECT_EQ(InstalledVersion(), ok ? kServerVersion : kInstalled);
    EXPECT_EQ(StoredSerial(), ok ? TreeSerial() : serial_before);
    EXPECT_EQ(site_.LeftTemporaries(), kNone);
    EXPECT_FALSE(fs::exists(site_.game() + "/a.txt.zip"));  // what failed its check is not left either

    // Without a key the same tree installs as it always did, a changed
    // archive with it; no serial is stored.
    ResetGame();
    SetStoredSerial("1");
    const ProgramResult trusting = Patch(false);
    EXPECT_EQ(trusting.status, 0) << trusting.out << trusting.err;
    EXPECT_FALSE(Has(Log(), "Manifest"));
    const bool archive_changed = row.fetched == Fetched::kArchives && !ok;
    EXPECT_EQ(GameDifferences(), archive_changed ? std::vector<std::string>{"a.txt"} : kNone);
    EXPECT_EQ(InstalledVersion(), kServerVersion);
    EXPECT_EQ(StoredSerial(), "1");
  }
}

// The worker that unpacks an archive checks it against the manifest first;
// one that is not the manifest's then gets its further attempts at its turn,
// so the run is that of one job whatever the number of jobs: the same entry
// lines, the same three requests, nothing of it unpacked.
TEST_F(VerifiedUpdateTest, AnArchiveThatIsNotTheManifestsFailsAlikeWithEveryNumberOfJobs) {
  for (int i = 0; i < 6; ++i)
    site_.AddClientFile("data/f" + std::to_string(i) + ".bin", std::string(20000, 'f'));
  Publish();
  WriteZip(site_.tree() + "/patch/a.txt.zip", "a.txt", std::string(1000, 'b'));
  const auto entry_lines = [&] {
    std::vector<std::string> lines;
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);) {
      const std::size_t entry = line.find(" <0");
      if (entry != std::string::npos) lines.push_back(line.substr(entry + 1));
    }
    return lines;
  };
  std::vector<std::string> one;
  for (const int jobs : {1, 2, 4, 8}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    ResetGame();
    const int before = site_.server().requests("/patch/a.txt.zip");
    const ProgramResult result = Patch(true, {"--jobs", std::to_string(jobs)});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(site_.server().requests("/patch/a.txt.zip") - before, 3);
    EXPECT_EQ(GameDifferences(), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(site_.LeftTemporaries(), kNone);
    EXPECT_FALSE(fs::exists(site_.game() + "/a.txt.zip"));
    const std::vector<std::string> lines = entry_lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(Has(lines[0], "MANIFEST(SHA-256 ")) << lines[0];
    if (jobs == 1) one = lines;
    EXPECT_EQ(lines, one);
  }
}

// An old signed tree served again after a newer one was installed: its
// serial is below the stored one. A tree whose version is current counts as
// current only once its manifest checks out, so a frozen server is noticed.
TEST_F(VerifiedUpdateTest, AnOldTreeServedAgainIsRefusedEvenWhenItsVersionIsCurrent) {
  Publish("trusted", {"--serial", "5"});
  const std::string old_tree = site_.root() + "/old-tree";
  fs::copy(site_.tree(), old_tree, fs::copy_options::recursive);
  Publish("trusted", {"--serial", "6"});
  ResetGame();
  ASSERT_EQ(Patch(true).status, 0);
  EXPECT_EQ(StoredSerial(), "6");
  const ProgramResult current = Patch(true);
  EXPECT_EQ(current.status, 0);
  EXPECT_TRUE(Has(current.out, "\nClient is lastest version.\n")) << current.out;

  fs::remove_all(site_.tree());
  fs::copy(old_tree, site_.tree(), fs::copy_options::recursive);
  const ProgramResult rolled_back = Patch(true);
  EXPECT_EQ(rolled_back.status, 1);
  EXPECT_TRUE(Has(rolled_back.err, "Can't Verify Update Files (rollback)")) << rolled_back.err;
  EXPECT_TRUE(Has(Log(), "serial 5 is below the serial 6 of the last update")) << Log();
  EXPECT_EQ(StoredSerial(), "6");
  EXPECT_EQ(GameDifferences(), kNone);
}

// A client file damaged on disk with its size and time kept: the seed's rule
// sees nothing; the check-files run with a verified manifest fetches it
// again, and the start-up run stays with the rule.
// Archives and partial downloads a killed run left go; other files stay.
TEST_F(VerifiedUpdateTest, CheckFilesRepairsByContentWithAVerifiedManifest) {
  Publish();
  ResetGame();
  ASSERT_EQ(Patch(true).status, 0);
  const std::string damaged = site_.game() + "/data/c.dat";
  const auto damage = [&] { site_.AddGameFile("data/c.dat", std::string(249999, 'c') + "X"); };
  damage();
  site_.AddGameFile("data/c.dat.zip", "left by a killed run");
  site_.AddGameFile("a.txt.zip.part", "left by a killed run");
  site_.AddGameFile("a.txt.zip.part.guard", "\"etag\"");
  site_.AddGameFile("keep.zip", "the player's own");

  SetInstalledVersion(kInstalled);  // the start-up run compares files too
  ASSERT_EQ(Patch(true).status, 0);
  EXPECT_EQ(test_support::ReadFile(damaged).back(), 'X');
  EXPECT_FALSE(fs::exists(site_.game() + "/data/c.dat.zip"));
  EXPECT_FALSE(fs::exists(site_.game() + "/a.txt.zip.part"));
  EXPECT_FALSE(fs::exists(site_.game() + "/a.txt.zip.part.guard"));
  EXPECT_TRUE(Has(Log(), "Removed ./data/c.dat.zip, left by an earlier run\n")) << Log();

  const ProgramResult repaired = Patch(true, {"--check-files"});
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_TRUE(Has(repaired.out, "Download: 1 archives, ")) << repaired.out;
  EXPECT_TRUE(Has(Log(), "[REPAIR] ./data/c.dat: SHA-256 ")) << Log();
  EXPECT_EQ(Differences(site_.GameFiles(), Snapshot(site_.client())), std::vector<std::string>{"keep.zip"});
}

// Without a key the check-files run still finds a file damaged with its size
// and time kept by the manifest's hashes, signed or not: repair, not trust.
// A manifest that is missing, unreadable or for another version only means
// no repair; the start-up run never looks at it.
TEST_F(VerifiedUpdateTest, CheckFilesRepairsByAnUnsignedManifestWithoutAKey) {
  site_.Publish(kServerVersion, {"--delete-list", site_.root() + "/removed.txt"});  // unsigned
  const std::string published = test_support::ReadFile(Manifest());
  ResetGame();
  ASSERT_EQ(Patch(false).status, 0);
  struct Row {
    const char* name;
    std::function<void()> prepare;
    bool repaired;
    std::string log;
  };
  const std::vector<Row> rows = {
      {"as published", [] {}, true, "unsigned manifest: used for repair only (version [1.0.1] serial ["},
      {"beside a signature of another key",
       [&] {
         MakeKeys("third");
         const ProgramResult signed_ = RunProgram({"/usr/bin/minisign", "-S", "-s", Key("third.key"), "-m",
                                                   Manifest(), "-x", Manifest() + ".minisig"});
         ASSERT_EQ(signed_.status, 0) << signed_.err;
       },
       true, "unsigned manifest: used for repair only"},
      {"of a channel",
       [&] {
         std::string text = published;
         text.insert(text.find("dellist "), "channel beta\n");
         test_support::WriteFile(Manifest(), text);
       },
       true, "unsigned manifest: used for repair only"},
      {"missing", [&] { fs::remove(Manifest()); }, false,
       "unsigned manifest: not used, no repair by content (the patch server has none at "},
      {"not a manifest", [&] { test_support::WriteFile(Manifest(), "<html>Not Found</html>\n"); }, false,
       "unsigned manifest: not used, no repair by content (line 1: not a manifest of version 1 or 2)"},
      {"of another version",
       [&] {
         std::string text = published;
         text.replace(text.find("version 1.0.1"), 13, "version 1.0.2");
         test_support::WriteFile(Manifest(), text);
       },
       false, "(the manifest is for version [1.0.2], the version file announces [1.0.1])"},
  };
  const std::string damaged = site_.game() + "/data/c.dat";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::WriteFile(Manifest(), published);
    fs::remove(Manifest() + ".minisig");
    row.prepare();
    site_.AddGameFile("data/c.dat", std::string(249999, 'c') + "X");  // the size and time of the good one

    SetInstalledVersion(kInstalled);  // the start-up run compares sizes and times only
    ASSERT_EQ(Patch(false).status, 0);
    EXPECT_EQ(test_support::ReadFile(damaged).back(), 'X');
    EXPECT_FALSE(Has(Log(), "unsigned manifest")) << Log();

    const ProgramResult checked = Patch(false, {"--check-files"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.err, "");
    EXPECT_TRUE(Has(Log(), row.log)) << Log();
    EXPECT_EQ(Has(Log(), "[REPAIR] ./data/c.dat: SHA-256 "), row.repaired) << Log();
    EXPECT_EQ(GameDifferences(), row.repaired ? kNone : std::vector<std::string>{"data/c.dat"});
    EXPECT_EQ(InstalledVersion(), kServerVersion);
    EXPECT_EQ(StoredSerial(), "");  // nothing trusted, nothing stored
  }
}

// Trees of two channels signed with one key, and trees built before
// channels: a client takes only a manifest of its own channel (none for
// none) and of the file list the version file names, whatever else the
// patch server or the network path serves under its version file.
TEST_F(VerifiedUpdateTest, AClientTakesOnlyTreesOfItsChannel) {
  const std::string live_bytes(1000, 'a'), beta_bytes(1200, 'b');
  const auto save = [&](const std::string& name, const std::vector<std::string>& extra) {
    Publish("trusted", extra);
    fs::copy(site_.tree(), site_.root() + "/" + name, fs::copy_options::recursive);
  };
  save("plain", {"--serial", "10"});
  save("live", {"--serial", "11", "--channel", "live"});
  save("livelist", {"--serial", "12", "--channel", "live", "--file-list", "livelist"});
  site_.AddClientFile("a.txt", beta_bytes);
  save("beta", {"--serial", "13", "--channel", "beta"});

  const auto serve = [&](const std::string& name) {
    fs::remove_all(site_.tree());
    fs::copy(site_.root() + "/" + name, site_.tree(), fs::copy_options::recursive);
  };
  // The live tree with another tree's manifest and signature in its place.
  const auto serve_manifest_of = [&](const std::string& name, const std::string& list) {
    serve("live");
    const std::string from = site_.root() + "/" + name + "/patch/" + list + ".manifest";
    fs::copy_file(from, Manifest(), fs::copy_options::overwrite_existing);
    fs::copy_file(from + ".minisig", Manifest() + ".minisig", fs::copy_options::overwrite_existing);
  };
  const auto format_one = [&] {
    serve("plain");
    Resign([](::Manifest& m) { m.file_list.clear(); });
    ASSERT_TRUE(test_support::ReadFile(Manifest()).starts_with("quorvanel-manifest 1\n"));
  };
  struct Row {
    const char* name;
    std::function<void()> prepare;
    std::string channel;  // of the client; "" none
    std::string reason;   // "" for a successful run
    std::string log;
    std::string a_txt;  // what the game folder then holds
  };
  const std::string refused = "[ERROR] Manifest check failed (";
  const std::vector<Row> rows = {
      {"live tree, live client", [&] { serve("live"); }, "live", "",
       "Manifest verified : version [1.0.1] serial [11] expires [", live_bytes},
      {"beta tree, beta client", [&] { serve("beta"); }, "beta", "", "] channel [beta]\n", beta_bytes},
      {"beta tree, live client", [&] { serve("beta"); }, "live", "other channel",
       refused + "other channel): the manifest is for channel [beta], this client takes channel [live]\n",
       ""},
      {"beta manifest under the live version file", [&] { serve_manifest_of("beta", "filelist"); }, "live",
       "other channel", refused + "other channel): the manifest is for channel [beta]", ""},
      {"beta tree, client without a channel", [&] { serve("beta"); }, "", "other channel",
       refused + "other channel): the manifest is for channel [beta], this client takes no channel\n", ""},
      {"tree without a channel, live client", [&] { serve("plain"); }, "live", "other channel",
       refused + "other channel): the manifest is for no channel, this client takes channel [live]\n", ""},
      {"tree without a channel, client without", [&] { serve("plain"); }, "", "",
       "Manifest verified : version [1.0.1] serial [10] ", live_bytes},
      {"manifest of another file list", [&] { serve_manifest_of("livelist", "livelist"); }, "live", "invalid",
       refused + "invalid): the manifest is for file list [livelist], the version file names [filelist]\n",
       ""},
      {"manifest written before channels, client without", format_one, "", "",
       "Manifest verified : ", live_bytes},
      {"manifest written before channels, live client", format_one, "live", "other channel",
       refused + "other channel): the manifest is for no channel, this client takes channel [live]\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.prepare();
    ResetGame();
    SetStoredSerial("1");
    std::vector<std::string> args;
    if (!row.channel.empty()) args = {"--channel", row.channel};
    const ProgramResult result = Patch(true, args);
    const bool ok = row.reason.empty();
    EXPECT_EQ(result.status, ok ? 0 : 1) << result.out << result.err;
    EXPECT_EQ(result.err, ok ? ""
                             : "Quorvanel Launcher: Can't Verify Update Files (" + row.reason +
                                   "). Nothing was changed. Please Try Again Later.\n");
    EXPECT_TRUE(Has(Log(), row.log)) << Log();
    const std::string a_txt = site_.game() + "/a.txt";
    EXPECT_EQ(fs::exists(a_txt) ? test_support::ReadFile(a_txt) : "", row.a_txt);
    EXPECT_EQ(fs::exists(site_.game() + "/old.txt"), !ok);  // a refused tree deletes nothing
    EXPECT_EQ(InstalledVersion(), ok ? kServerVersion : kInstalled);
  }
}

// The game folder on a tmpfs too small for the update, in a mount namespace
// of the run's own: the run stops before the first archive and says how much
// it needs and how much is free.
TEST_F(VerifiedUpdateTest, AFullDiskStopsTheRunBeforeAnyArchiveIsFetched) {
  std::mt19937 generator(7);
  std::string random(600000, '\0');
  for (char& c : random) c = static_cast<char>(generator());  // does not compress
  site_.AddClientFile("data/big.bin", random);
  Publish();
  SetInstalledVersion(kInstalled);
  const std::string log_copy = site_.root() + "/update.log.copy";
  const std::string script =
      "mount -t tmpfs -o size=512k tmpfs \"$1\" || exit 125\n"
      "\"$2\" --version-url \"$3\" --trust-key \"$4\" \"$1\"; status=$?\n"
      "cp \"$1/update.log\" \"$5\"; ls -A \"$1\"; exit $status\n";
  std::vector<std::string> argv = {"/usr/bin/unshare", "-m"};
  if (::geteuid() != 0) argv.push_back("-r");
  argv.insert(argv.end(), {"/bin/sh", "-c", script, "sh", site_.game(), BuiltProgram("quorvanel-patch"),
                           site_.version_url(), Key("trusted.pub"), log_copy});
  const ProgramResult result = RunProgram(argv);
  if (result.status == 125 || Has(result.err, "unshare failed")) GTEST_SKIP() << result.err;

  EXPECT_EQ(result.status, 1) << result.out << result.err;
  // 850 KB of files grow into 512 KiB (their archives stay in memory).
  EXPECT_TRUE(Has(result.err, "Quorvanel Launcher: Not enough disk space. The update needs 0.8 MB in " +
                                  site_.game() + ", and only 0."))
      << result.err;
  EXPECT_TRUE(Has(result.err, " MB are free.\n")) << result.err;
  EXPECT_TRUE(Has(result.out, "update.log\n")) << result.out;  // nothing else is left in the folder
  EXPECT_FALSE(Has(result.out, ".zip")) << result.out;
  EXPECT_EQ(ArchiveRequests() + site_.server().requests("/patch/data/big.bin.zip"), 0);
  EXPECT_EQ(InstalledVersion(), kInstalled);
  EXPECT_EQ(StoredSerial(), "");
  EXPECT_TRUE(Has(test_support::ReadFile(log_copy), "[ERROR] Not enough disk space in " + site_.game()));
}

}  // namespace
