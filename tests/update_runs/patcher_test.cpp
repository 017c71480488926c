// quorvanel-patch, the built program: usage, exit status of every ending,
// plain and terminal output, and runs killed at random moments.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/patch/folder_lock.h"
#include "platform/files/unique_fd.h"
#include "tests/support/own_folder/own_folder.h"
#include "tests/support/read_only_folder/read_only_folder.h"
#include "tests/support/scoped_env/scoped_env.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/wait_until/wait_until.h"
#include "quorvanel_version.h"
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

// The expected value wherever a list of names must be empty. Comparing against it with EXPECT_EQ
// makes a failure print the names that were found, which a bare empty() check would not.
const std::vector<std::string> kNone;

// An empty PART is found in every text, at position 0, so a table row with "" for a stream passes
// here whatever the stream holds. Such a stream needs a check of its own.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PatcherTest : public ::testing::Test {
 protected:
  // Fills only the client folder. Each test publishes for itself, after adding its own files,
  // because the tree is built from what the client folder holds at that moment.
  void SetUp() override {
    site_.AddClientFile("a.txt", "first file\n");
    // 250000 equal letters shrink to well under 1 KiB when zipped, which is why the terminal test
    // expects this archive to be shown with a size of 0 Kb.
    site_.AddClientFile("data/c.dat", std::string(250000, 'c'));
  }

  // Builds the command line without running it, so that the tests that start the program in the
  // background, kill it or run it on a terminal use the same options as Patch. The game folder is
  // not added here: the caller puts it into ARGS.
  std::vector<std::string> Patcher(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {BuiltProgram("quorvanel-patch"), "--version-url", site_.version_url()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // Adds the game folder behind the options and waits for the program to end. Tests call it
  // several times in a row on purpose, since the folder and the registry keep what the earlier run
  // left.
  ProgramResult Patch(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = args;
    all.push_back(site_.game());
    return RunProgram(Patcher(all));
  }
  // Compares with the client folder, not with the published tree, so a client file changed after
  // the last Publish counts as a difference until it is published and fetched.
  std::vector<std::string> GameDifferences() const {
    return Differences(site_.GameFiles(), test_support::Snapshot(site_.client()));
  }
  // Six runs killed at random moments, then runs to the end, all with OPTIONS.
  void KilledRunsEndAtTheServerState(const std::vector<std::string>& options);

  // Must stay declared before site_: a PatchSite expects the temporary registry to exist already.
  // Members are built in this order and destroyed in reverse, so the registry also outlives the
  // site.
  test_support::TempRegistry registry_;
  PatchSite site_;
};

// Needs no registry and no server, since each row is answered from the command line or ends on a
// bad argument before an update begins.
TEST(PatcherUsage, HelpAndBadUsage) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // OUT and ERR are parts to be found, not whole texts. The job counts 0 and 33 lie just outside
  // the accepted range of 1 to 32. "--check" passes as a shortened option because one option
  // begins that way, while "--ver" fits two and is refused.
  const std::vector<Row> rows = {
      {{"--help"}, 0, "Usage: quorvanel-patch [--check-files] [--version-url URL] [--trust-key FILE] [", ""},
      {{"-h"}, 0, "\n  QUORVANEL_CA_FILE      a PEM file", ""},
      {{"--version"}, 0, "quorvanel-patch " QUORVANEL_VERSION "\n", ""},
      {{"--check", "--version"}, 0, "quorvanel-patch " QUORVANEL_VERSION "\n", ""},  // shortened
      {{"-x"}, 2, "", "unknown option -x\nTry 'quorvanel-patch --help'.\n"},
      {{"--ver"}, 2, "", "unknown option --ver\n"},  // --version or --version-url
      {{"--check-files=yes"}, 2, "", "--check-files takes no value"},
      {{"--quiet", "--verbose"}, 2, "", "--quiet and --verbose exclude each other"},
      {{"--channel"}, 2, "", "--channel needs a name"},
      {{"--trust-key"}, 2, "", "--trust-key needs a public key file"},
      {{"--trust-key", "/no/such.pub"}, 2, "", "--trust-key: "},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{"one", "two"}, 2, "", "only one GAME_DIR"},
      {{"--version-url"}, 2, "", "--version-url needs an address"},
      {{"--version-url="}, 2, "", "--version-url is empty"},
      {{"/no/such/folder"}, 2, "", "/no/such/folder: No such file or directory"},
      // A bad address is named before anything is fetched, not reported as an unreachable server.
      {{"--version-url", "notaurl"},
       2,
       "",
       "--version-url \"notaurl\" must begin with \"http://\" or \"https://\""},
      {{"--version-url", "ftp://127.0.0.1/version/"}, 2, "", "must begin with \"http://\" or \"https://\""},
      {{"--version-url=http://127.0.0.1:8080/version"}, 2, "", "must end with \"/\""},
      {{"--version-url", "http:///version/"}, 2, "", "\"http:///version/\" has no host"},
      {{"--version-url", "http://127.0.0.1:80x/version/"}, 2, "", "has a bad port number"},
      {{"--version-url", "http://127.0.0.1/my version/"}, 2, "", "holds a blank or a control character"},
      {{"--jobs"}, 2, "", "--jobs needs a number"},
      {{"--jobs", "0"}, 2, "", "--jobs \"0\" is not a number from 1 to 32"},
      {{"--jobs=33"}, 2, "", "--jobs \"33\" is not a number from 1 to 32"},
      {{"--jobs", "-4"}, 2, "", "--jobs \"-4\" is not a number from 1 to 32"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {BuiltProgram("quorvanel-patch")};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProgramResult result = RunProgram(argv);
    const std::string args = ::testing::PrintToString(row.args);
    EXPECT_EQ(result.status, row.status) << args;
    EXPECT_TRUE(Has(result.out, row.out)) << args << ": " << result.out;
    EXPECT_TRUE(Has(result.err, row.err)) << args << ": " << result.err;
    // The stream that a row leaves empty must really be empty: standard error after a success,
    // standard output after a usage error. The searches above cannot tell, because they accept ""
    // in any text.
    EXPECT_EQ(row.status == 0 ? result.err : result.out, "") << args;
  }
}

// The three runs build on each other. The first installs both files, the second stops because the
// installed version equals the server's, and the third goes past that equality and compares the
// files, finding nothing to fetch.
TEST_F(PatcherTest, UpdatesThenFindsTheFolderCurrentThenChecksEveryFile) {
  site_.Publish();

  const ProgramResult updated = Patch();
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_EQ(updated.err, "");
  EXPECT_TRUE(Has(updated.out, "Download: 2 archives, ")) << updated.out;
  EXPECT_TRUE(Has(updated.out, "Done: 2/2 archives, ")) << updated.out;
  EXPECT_TRUE(Has(updated.out, "\nUpdate Done.!\nVer 1.0.1\n")) << updated.out;
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_TRUE(Has(test_support::ReadFile(site_.game() + "/update.log"), "----------- DONE ------------"));

  // Size and time differ from run to run, so only their form is checked. The rate in parentheses
  // is optional in the pattern, and the closing line must be the last one of the output.
  EXPECT_TRUE(
      std::regex_search(updated.out, std::regex("\nFetched 2 archives, [0-9.]+ MB in [0-9.]+ s( \\([0-9.]+ "
                                                "MB/s\\))?\n$")))
      << updated.out;

  const ProgramResult current = Patch();
  EXPECT_EQ(current.status, 0);
  EXPECT_TRUE(Has(current.out, "\nClient is lastest version.\nClient is current; fetched nothing\n"))
      << current.out;

  const ProgramResult checked = Patch({"--check-files"});
  EXPECT_EQ(checked.status, 0);
  EXPECT_TRUE(Has(checked.out, "Download: 0 archives, 0 bytes\n")) << checked.out;
  EXPECT_TRUE(Has(checked.out, "\nUpdate Done.!\n")) << checked.out;
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
}

// Quiet: the message boxes and the closing line, nothing else; verbose off
// a terminal: the same lines as by default.
TEST_F(PatcherTest, QuietShowsOnlyErrorsAndTheClosingLine) {
  site_.Publish();
  const ProgramResult verbose = Patch({"--verbose"});
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_TRUE(Has(verbose.out, "Done: 2/2 archives, ")) << verbose.out;
  // The installed version lives in the registry, outside the game folder, so emptying the folder
  // alone would leave the next run believing it is current. The folder itself must be made again,
  // since a missing GAME_DIR is a usage error with status 2.
  std::filesystem::remove_all(site_.game());
  std::filesystem::create_directory(site_.game());
  test_support::SetInstalledVersion("1.0.0");

  const ProgramResult updated = Patch({"-q"});
  EXPECT_EQ(updated.status, 0) << updated.err;
  // regex_match must cover the whole output, so one progress line more than the closing line fails
  // the test. A search would let it through.
  EXPECT_TRUE(std::regex_match(updated.out, std::regex("Fetched 2 archives, [^\n]*\n"))) << updated.out;
  EXPECT_EQ(updated.err, "");
  EXPECT_EQ(GameDifferences(), kNone);

  // The folder is current by now, but the version file is asked for before that can be known, so a
  // 404 there is enough to make this run fail without resetting anything.
  site_.server().set_reply("/version/version", {.status = 404, .body = "gone"});
  const ProgramResult failed = Patch({"--quiet"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "Update failed before any archive was fetched\n");
  EXPECT_TRUE(Has(failed.err, "Quorvanel Launcher: Can't Connect Update Server.\n")) << failed.err;
}

// A file fixed and published again within its minute, as a CI pipeline
// does: the folder gets the new bytes, and then finds itself current.
TEST_F(PatcherTest, AQuickRepublishReachesTheFolder) {
  site_.Publish();
  ASSERT_EQ(Patch().status, 0);
  // Both texts are 11 bytes long. 1700000000 is 20 seconds into its minute, so the new time is at
  // second 40 of the same one: neither the size nor a time cut to minutes tells the two files
  // apart. The new version number keeps the run from ending at the version check.
  site_.AddClientFile("a.txt", "first File\n", 1700000000 + 20);  // one byte, same size, same minute
  site_.Publish("1.0.2");

  const ProgramResult updated = Patch();
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  // One archive, not two: data/c.dat did not change and must not be fetched again.
  EXPECT_TRUE(Has(updated.out, "Download: 1 archives, ")) << updated.out;
  EXPECT_EQ(test_support::ReadFile(site_.game() + "/a.txt"), "first File\n");
  EXPECT_EQ(GameDifferences(), kNone);
  const ProgramResult checked = Patch({"--check-files"});
  EXPECT_TRUE(Has(checked.out, "Download: 0 archives, 0 bytes\n")) << checked.out;
}

TEST_F(PatcherTest, TotalsOf4GiBAndMoreAreShownWhole) {
  site_.Publish();
  std::vector<std::string> lines = site_.ListLines();
  // Rewrites the size field in both lines while the archives stay as small as they are. Each value
  // fits a signed 32-bit number, but their sum, 4000000000, is above its limit of 2147483647, so a
  // total kept in such a number would be shown wrong.
  for (std::string& line : lines) {
    std::vector<std::string> fields = test_support::ListFields(line);
    fields[3] = "2000000000";  // a bound the small archives keep to
    line = test_support::JoinFields(fields);
  }
  site_.WriteList(lines);

  const ProgramResult updated = Patch();
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_TRUE(Has(updated.out, "Download: 2 archives, 4000000000 bytes\n")) << updated.out;
  // Progress counts the sizes from the list, not the bytes received: after one archive, 2000000000
  // of 4000000000 gives 50%.
  EXPECT_TRUE(Has(updated.out, "Done: 1/2 archives, 2000000000/4000000000 bytes, 50%\n")) << updated.out;
  EXPECT_TRUE(Has(updated.out, "Done: 2/2 archives, 4000000000/4000000000 bytes, 100%\n")) << updated.out;
}

TEST_F(PatcherTest, ExitStatusOfEveryOtherEnding) {
  site_.AddClientFile("Splash.exe", "splash program");
  site_.Publish();

  // The splash program comes first; the next run fetches the rest.
  const ProgramResult restart = Patch();
  // Status 3 sets this ending apart from a finished update (0) and a failure (1): the run did its
  // part, but the same command has to be started again to fetch the remaining files.
  EXPECT_EQ(restart.status, 3) << restart.out << restart.err;
  EXPECT_EQ(restart.err, "Quorvanel Launcher: Quorvanel Launcher is updated. Please try again.\n");
  const ProgramResult rest = Patch();
  EXPECT_EQ(rest.status, 0) << rest.out << rest.err;
  EXPECT_EQ(GameDifferences(), kNone);

  // Fails a run on a folder that is already up to date. The version installed before must survive
  // it, and no temporary file may stay behind.
  site_.server().set_reply("/version/version", {.status = 404, .body = "gone"});
  const ProgramResult failed = Patch();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Quorvanel Launcher: Can't Connect Update Server.\n");
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
}

// Every failure that ends in one of the system's boxes is named before the
// box, on the output and in the log: the address that failed and why.
TEST(PatcherCauses, TheLineBeforeEachBoxNamesTheAddressAndTheCause) {
  constexpr const char* kConnect = "Can't Connect Update Server.";
  constexpr const char* kUpdate = "Updating Process Fail. Please Try Again.";
  // The test server picks a port and gives it up again, so a connection to it is refused at once
  // instead of timing out. Each call starts a new probe.
  const auto closed_port = [] {
    test_support::RawHttpServer probe;  // a port that was just free
    const int port = probe.port();
    probe.Stop();
    return "http://127.0.0.1:" + std::to_string(port);
  };
  // Lives outside the loop because a row's lambda holds a reference to it. It accepts the request
  // for /patch and does not answer, which leads to the "timed out" cause.
  test_support::RawHttpServer silent;
  silent.set_script("/patch", {{.fault = test_support::RawHttpServer::Fault::kSilent}});
  struct Setup {
    std::string version_url;
    std::string cause;  // the line, or its beginning when it ends with "…"
  };
  // PREPARE runs once the row's site is published and returns the address to use and the line to
  // expect. Both contain port numbers that are not known when the table is built.
  struct Row {
    const char* name;
    std::function<Setup(PatchSite&)> prepare;
    const char* box;
  };
  // The box depends on how far the run gets. Failures at the version file or at the patch server's
  // first address end in kConnect; only the last row, where the list arrives and a single archive
  // is missing, ends in kUpdate.
  const Row rows[] = {
      {"version file 404",
       [](PatchSite& site) -> Setup {
         site.server().set_reply("/version/version", {.status = 404});
         return {site.version_url(), site.version_url() + "version: HTTP 404 Not Found"};
       },
       kConnect},
      {"version file 500",
       [](PatchSite& site) -> Setup {
         site.server().set_reply("/version/version", {.status = 500, .body = "<html>oops</html>"});
         return {site.version_url(), site.version_url() + "version: HTTP 500 Internal Server Error"};
       },
       kConnect},
      {"closed port",
       [&](PatchSite&) -> Setup {
         const std::string url = closed_port() + "/version/";
         return {url, url + "version: connection refused"};
       },
       kConnect},
      {"unknown host",
       [](PatchSite&) -> Setup {
         return {"http://nonexistent.invalid/version/",
                 "http://nonexistent.invalid/version/version: host not found"};
       },
       kConnect},
      {"https to a plain port",
       [](PatchSite& site) -> Setup {
         const std::string url = "https://127.0.0.1:" + std::to_string(site.server().port()) + "/version/";
         return {url, url + "version: TLS: …"};
       },
       kConnect},
      {"an HTML page for every path",
       [](PatchSite& site) -> Setup {
         const test_support::Reply page = {
             .body = "<!DOCTYPE html>\n<html><body>\n<h1>Welcome</h1>\n</body></html>\n",
             .content_type = "text/html"};
         // Every address a run asks for first gives the same page, yet the expected cause names
         // the version file: the run has to notice there that the content is wrong, and not go on
         // to the patch server.
         for (const char* path : {"/version/version", "/version/dellist", "/patch", "/patch/filelist.zip"}) {
           site.server().set_reply(path, page);
         }
         return {site.version_url(), site.version_url() + "version: not a version file"};
       },
       kConnect},
      {"patch server refuses",
       [&](PatchSite& site) -> Setup {
         const std::string dead = closed_port();
         // Publishes again so that the tree names the dead address as its patch server. The
         // version file still comes from the site's own server, so the run gets past it and fails
         // one step later.
         site.PublishFor(dead);
         return {site.version_url(), dead + "/patch: connection refused"};
       },
       kConnect},
      {"patch server silent",
       [&](PatchSite& site) -> Setup {
         site.PublishFor(silent.url());
         return {site.version_url(), silent.url("/patch") + ": timed out"};
       },
       kConnect},
      {"missing archive",
       [](PatchSite& site) -> Setup {
         site.server().set_reply("/patch/a.txt.zip", {.status = 404});
         return {site.version_url(), site.server().url("/patch") + "/a.txt.zip: HTTP 404 Not Found"};
       },
       kUpdate},
  };
  // Shortens the program's waits to 1500 ms so that the silent server's row ends soon. It has to
  // stay in scope for the whole loop, because each program is started inside it.
  const test_support::ScopedEnv short_waits("QUORVANEL_TEST_HTTP_TIMEOUT_MS", "1500");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new registry and a new site for each row, so that a reply, a tree or an installed version
    // set by one row cannot reach the next. The registry comes first, as in the fixture.
    test_support::TempRegistry registry;
    PatchSite site;
    site.AddClientFile("a.txt", "first file\n");
    site.Publish();
    const Setup setup = row.prepare(site);
    std::string cause = setup.cause;
    // "…" takes three bytes in UTF-8, hence strlen and not 1. An expected "version: TLS: …" is cut
    // to "version: TLS: " and matches whatever follows; a cause without the mark gets a line feed
    // instead, so that extra text at the end of the line fails.
    const bool prefix = cause.ends_with("…");
    if (prefix) cause.resize(cause.size() - std::strlen("…"));
    if (!prefix) cause += "\n";

    const ProgramResult result =
        RunProgram({BuiltProgram("quorvanel-patch"), "--version-url", setup.version_url, site.game()});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.err, std::string("Quorvanel Launcher: ") + row.box + "\n");
    EXPECT_TRUE(Has(result.out, "\n" + cause)) << result.out;
    const std::string log = test_support::ReadFile(site.game() + "/update.log");
    EXPECT_TRUE(Has(log, " [ERROR] " + cause)) << log;
  }
}

// The registry keeps text as UTF-16, so only a UTF-8 version can be stored
// as the server gives it. Others are refused, with the cause on the output
// and the raw bytes in the log; a UTF-8 one round-trips.
TEST_F(PatcherTest, AVersionThatIsNotUtf8IsRefusedAndAUtf8OneRoundTrips) {
  // In UTF-8, \xe9 opens a sequence of three bytes and \xc3 one of two, so a text that ends right
  // after either is broken. \xc3\xa9 is complete and stands for one letter.
  struct Row {
    std::string version;
    bool stored;
  } rows[] = {{"1.0\xe9", false}, {"1.0\xc3", false}, {"1.0-\xc3\xa9", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    // A known starting version, so that a refused row can show that the registry was left alone:
    // it must still read 1.0.0 afterwards.
    test_support::SetInstalledVersion("1.0.0");
    site_.Publish(row.version);

    const ProgramResult first = Patch();
    const std::string log = test_support::ReadFile(site_.game() + "/update.log");
    if (row.stored) {
      EXPECT_EQ(first.status, 0) << first.out << first.err;
      EXPECT_EQ(InstalledVersion(), row.version);
      const ProgramResult again = Patch();
      EXPECT_EQ(again.status, 0);
      EXPECT_TRUE(Has(again.out, "\nClient is lastest version.\n")) << again.out;
    } else {
      EXPECT_EQ(first.status, 1);
      EXPECT_EQ(first.err, "Quorvanel Launcher: Version Check Fail.\n");
      EXPECT_TRUE(Has(first.out, "\nThe server's version is not UTF-8 text.\n")) << first.out;
      const std::string refused = "[ERROR] Version at SERVER is not UTF-8 text and cannot be stored: [";
      EXPECT_TRUE(Has(log, refused + row.version + "]\n")) << log;
      EXPECT_EQ(InstalledVersion(), "1.0.0");
      EXPECT_EQ(site_.GameFiles().size(), 0u);  // nothing was fetched
    }
    EXPECT_EQ(site_.LeftTemporaries(), kNone);
    // Also removes the update log. Otherwise the next row could find its expected line, or a file
    // that must not be there, left from this one.
    std::filesystem::remove_all(site_.game());
    std::filesystem::create_directory(site_.game());
  }
}

// A control file that cannot be written names its cause on the output and
// in the log, not only the system's box text.
// A registry store cut short is named on the output and in the log beside
// the box, for the start-up run and the check-files run, and left as it is.
TEST_F(PatcherTest, ADamagedRegistryStoreIsNamedBesideTheVersionBox) {
  site_.Publish();
  ASSERT_EQ(Patch().status, 0);  // the store holds the installed version
  // The last 100 bytes are cut off while the header still counts the full length. The store must
  // hold at least 100 bytes, or the subtraction would wrap around and substr would return it
  // whole.
  const std::string whole = test_support::ReadFile(registry_.path());
  const std::string cut = whole.substr(0, whole.size() - 100);
  test_support::WriteFile(registry_.path(), cut);

  // Both passes use the same damaged store. That works because the run must not repair or rewrite
  // it, which the check at the end of each pass confirms.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--check-files"}}) {
    SCOPED_TRACE(args.empty() ? "start-up" : args[0]);
    const ProgramResult run = Patch(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Quorvanel Launcher: Version Check Fail.\n");
    EXPECT_TRUE(Has(run.out, "\nRegistry store damaged: " + registry_.path() + "\n")) << run.out;
    const std::string log = test_support::ReadFile(site_.game() + "/update.log");
    EXPECT_TRUE(Has(log, "[ERROR] Registry store damaged: " + registry_.path() + ": the file holds " +
                             std::to_string(cut.size()) + " bytes, but its header counts "))
        << log;
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two copies of
    // the store's bytes.
    EXPECT_TRUE(test_support::ReadFile(registry_.path()) == cut) << "the damaged store was changed";
  }
}

TEST_F(PatcherTest, AGameFolderThatCannotBeWrittenSaysWhy) {
  QUORVANEL_IN_OWN_FOLDER();
  site_.Publish();
  test_support::ReadOnlyFolder read_only(site_.game());
  std::string why;
  // Where the folder cannot be made read-only, Enter returns false with the reason in WHY, and the
  // test is skipped instead of failing.
  if (!read_only.Enter(&why)) QUORVANEL_SKIP_IN_OWN_FOLDER(why);

  const ProgramResult result = Patch();
  EXPECT_EQ(result.status, 1);
  // Each control file that cannot be written gets its own line on standard output. The log is
  // treated differently: its failure is a note on standard error and does not stop the run, which
  // ends in the box because of the control files.
  const std::string cannot_write = "Can't write " + site_.game();
  EXPECT_TRUE(Has(result.out, cannot_write + "/dellist: Read-only file system\n")) << result.out;
  EXPECT_TRUE(Has(result.out, cannot_write + "/version: Read-only file system\n")) << result.out;
  EXPECT_TRUE(Has(result.err, "/update.log: Read-only file system (the run goes on without its log)\n"))
      << result.err;
  EXPECT_TRUE(Has(result.err, "Quorvanel Launcher: Can't Connect Update Server.\n")) << result.err;
}

// A disk with room for the log but not for the version file: a tmpfs of
// 256 KiB over the game folder, in a mount namespace of the run's own.
TEST_F(PatcherTest, AFullDiskIsNamedAsTheCause) {
  site_.Publish();
  // Each added line is 202 bytes long, until the file reaches at least 102400. The tmpfs holds
  // 262144 bytes and the fill file takes 200000, so at most 62144 are left: enough for the log,
  // too little for this file.
  std::string version = test_support::ReadFile(site_.tree() + "/version/version");
  while (version.size() < (100 << 10)) version += ";" + std::string(200, 'x') + "\n";
  test_support::WriteFile(site_.tree() + "/version/version", version);
  const std::string log_copy = site_.root() + "/update.log.copy";
  // $1 is the game folder, $2 the program, $3 the address and $4 the log's copy; the lone "sh" in
  // the argument list becomes $0. Status 125 marks a failed mount, which no ending of the patcher
  // uses here. The log is copied out before the shell ends, because the tmpfs goes away with its
  // mount namespace, and the patcher's status is saved first, since cp would replace it.
  const std::string script =
      "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 125\n"
      "head -c 200000 /dev/zero > \"$1/fill\"\n"
      "\"$2\" --version-url \"$3\" \"$1\"; status=$?\n"
      "cp \"$1/update.log\" \"$4\"; exit $status\n";
  std::vector<std::string> argv = {"/usr/bin/unshare", "-m"};
  // Mounting needs root rights. For another user, -r also makes a user namespace in which that
  // user is mapped to root.
  if (::geteuid() != 0) argv.push_back("-r");
  argv.insert(argv.end(), {"/bin/sh", "-c", script, "sh", site_.game(), BuiltProgram("quorvanel-patch"),
                           site_.version_url(), log_copy});
  const ProgramResult result = RunProgram(argv);
  if (result.status == 125 || Has(result.err, "unshare failed")) GTEST_SKIP() << result.err;

  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::string cause = site_.game() + "/version: No space left on device";
  EXPECT_TRUE(Has(result.out, "Can't write " + cause + "\n")) << result.out;
  EXPECT_EQ(result.err, "Quorvanel Launcher: Can't Connect Update Server.\n");
  const std::string log = test_support::ReadFile(log_copy);
  EXPECT_TRUE(Has(log, " ERROR: LOCAL FILE - " + cause + "\n")) << log;
}

TEST_F(PatcherTest, TerminalShowsBarsRedrawnInPlace) {
  site_.Publish();
  const std::vector<std::string> argv = Patcher({site_.game()});
  int master = -1;
  // The size is handed to forkpty, so the terminal has 120 columns from the program's first look
  // at it, and the two bars fit on one line.
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 30;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> args;
    // execv takes pointers to non-const characters but does not change them, and the list has to
    // end with a null pointer.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::string shown;
  char block[4096];
  platform::files::UniqueFd pty(master);
  // Reads to the end before waiting for the child: a child whose output filled the terminal's
  // buffer would block, and waitpid would never return. On Linux the read fails once the child's
  // side is closed, so the loop ends on an error as well as on 0.
  for (ssize_t n; (n = ::read(pty.get(), block, sizeof block)) > 0;) shown.append(block, n);
  pty.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // The carriage return goes back to the start of the line and the escape sequence erases to its
  // end, so the new bars replace the old ones instead of adding a line.
  EXPECT_TRUE(Has(shown, "\r\033[Kfile [##########] 100%  total [##########] 100%")) << shown;
  EXPECT_TRUE(Has(shown, "  '/c.zip' 0Kb/0kb")) << shown;  // the archive's size
  EXPECT_TRUE(Has(shown, "Update Done.!")) << shown;
}

// SIGKILL at random moments, then runs to the end: the folder ends exactly
// at the server's state whatever the kills interrupted.
void PatcherTest::KilledRunsEndAtTheServerState(const std::vector<std::string>& options) {
  // With this file in the list a run may also end with status 3, so the kills can land before,
  // during or after the step that asks for a restart.
  site_.AddClientFile("Splash.exe", "splash program");
  for (int i = 0; i < 24; ++i) {
    // 24 files in three folders (i / 8 gives 0 to 2), from 4000 to 211000 bytes, each with its own
    // letter and a time one hour after the one before, so that a mixed-up or cut file shows in the
    // comparison.
    site_.AddClientFile("data/part" + std::to_string(i / 8) + "/f" + std::to_string(i) + ".bin",
                        std::string(4000 + i * 9000, static_cast<char>('a' + i)), 1700000000 + i * 3600);
  }
  site_.Publish();
  // Each archive answers a few milliseconds late, so that a run lasts long
  // enough to be cut anywhere.
  std::vector<std::string> archives;
  for (const std::string& line : site_.ListLines()) {
    // Without its first character the field is a path such as "/a.txt.zip", which fits behind
    // "/patch" for the server and the tree. Without the slash it is a name relative to the game
    // folder, the form in which Snapshot gives its names.
    const std::string archive = test_support::ListFields(line)[4].substr(1);
    archives.push_back(archive.substr(1));
    site_.server().set_reply(
        "/patch" + archive,
        {.body = test_support::ReadFile(site_.tree() + "/patch" + archive), .delay_ms = 8});
  }

  // The seed is printed with each failure, so that the same six moments can be drawn again by
  // setting it here.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment_ms(0, 350);
  std::vector<std::string> args = options;
  args.push_back(site_.game());
  args = Patcher(args);
  // Each run goes on from whatever the killed one before it left in the folder and the registry;
  // nothing is reset in between.
  for (int kill = 0; kill < 6; ++kill) {
    const int after_ms = moment_ms(random);
    const pid_t pid = test_support::StartProgram(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(pid, SIGKILL);
    // The process is collected only after the kill, so its number cannot have passed to another
    // process even if the run ended by itself earlier. In that case the status is 0 or 3 instead
    // of 128 + SIGKILL.
    const int status = test_support::WaitProgram(pid);
    ASSERT_TRUE(status == 128 + SIGKILL || status == 0 || status == 3)
        << "seed " << seed << ", kill after " << after_ms << " ms: status " << status;
  }
  int status = -1;
  // Up to three tries, because the first full run may still end with 3 after fetching Splash.exe.
  // The loop stops at the first 0.
  for (int run = 0; run < 3 && status != 0; ++run) status = RunProgram(args).status;
  ASSERT_EQ(status, 0) << "seed " << seed;

  // A kill between an unpacked file's last write and its archive's deletion
  // leaves that archive behind: the file is current, so no later run fetches
  // (or deletes) it again. Such leftovers are the only difference allowed.
  std::vector<std::string> differences = GameDifferences();
  std::vector<std::string> stray_archives;
  // Takes the leftover archives out of the differences by their exact names in the list. Any other
  // name stays and fails the check below, a half-written game file included.
  std::erase_if(differences, [&](const std::string& name) {
    const bool archive = std::find(archives.begin(), archives.end(), name) != archives.end();
    if (archive) stray_archives.push_back(name);
    return archive;
  });
  EXPECT_EQ(differences, kNone) << "seed " << seed;
  if (!stray_archives.empty()) std::printf("seed %u: %zu archives left by a kill\n", seed, stray_archives.size());
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_EQ(site_.LeftTemporaries(), kNone);
}

TEST_F(PatcherTest, RunsKilledAtRandomMomentsEndAtTheServerState) { KilledRunsEndAtTheServerState({}); }

// With four archives under way at once, a kill can interrupt several files in different states,
// which one job cannot produce.
TEST_F(PatcherTest, RunsWithFourJobsKilledAtRandomMomentsEndAtTheServerState) {
  KilledRunsEndAtTheServerState({"--jobs", "4"});
}

// Two runs on one folder: the second, started while the first waits for a
// slow server, names the process that holds the folder and ends without
// touching it or the first one's log; the first ends as if it were alone.
TEST_F(PatcherTest, ASecondRunOfTheFolderNamesTheFirstAndLeavesItAlone) {
  // Noise keeps the archive at about 1 MiB, four of the server's 256 KiB steps. Compressible bytes
  // would shrink to less than one step, and the first run could end before the second starts.
  site_.AddClientFile("big.bin", test_support::Noise(1 << 20));
  site_.Publish();
  site_.server().set_pace(200);  // per 256 KiB of the archive, until released
  const pid_t first = test_support::StartProgram(Patcher({site_.game()}));
  const std::string lock = site_.game() + "/" + kFolderLockName;
  // Both conditions are needed: the lock must hold the first run's complete process number with
  // its line feed, and the large archive must be on its way, so that the second run meets a first
  // one in the middle of its work.
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        return test_support::ReadFile(lock) == std::to_string(first) + "\n" &&
               site_.server().bytes_sent("/patch/big.bin.zip") > 0;
      },
      std::chrono::seconds(60)))
      << "the first run never got to the large archive";

  const ProgramResult second = Patch();
  // Released only after the second run has ended, since the first must hold the folder until then.
  // From here on it can finish at full speed.
  site_.server().set_pace(0);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "quorvanel-patch: " + site_.game() +
                            ": Another update of this folder is running (process " + std::to_string(first) +
                            "). Please Try Again Later.\n");

  EXPECT_EQ(test_support::WaitProgram(first), 0);
  EXPECT_EQ(GameDifferences(), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  EXPECT_FALSE(fs::exists(lock));
  // One request in all, the first run's: the second gave up at the lock before it asked the server
  // anything.
  EXPECT_EQ(site_.server().requests("/version/version"), 1);
  const std::string log = test_support::ReadFile(site_.game() + "/update.log");
  // A time stamp such as "YYYYMMDD-HH:MM:SS" is 17 characters long, so finding the text at 17
  // means that it follows the log's very first stamp and nothing was written before it.
  EXPECT_EQ(log.find(" >>>>>>>>>>> CHECK VERSION : LocalDir["), 17u) << log;  // the first line
  EXPECT_NE(log.find(" ----------- DONE ------------\n"), std::string::npos) << log;
}

// Four archives fetched at once over four connections, and yet the same
// output and the same log, line for line, as one at a time.
TEST_F(PatcherTest, FourJobsFetchOverFourConnectionsAndLogLikeOne) {
  // Sizes from 0 to 77000 bytes, an empty file among them. With the two files from SetUp this
  // makes 14 archives.
  for (int i = 0; i < 12; ++i) {
    site_.AddClientFile("data/f" + std::to_string(i) + ".bin", std::string(i * 7000, 'f'));
  }
  site_.Publish();
  for (const std::string& line : site_.ListLines()) {
    const std::string archive = test_support::ListFields(line)[4].substr(1);
    // Answers a little late, so that the requests sent ahead are still open
    // when the next ones go out.
    site_.server().set_reply(
        "/patch" + archive,
        {.body = test_support::ReadFile(site_.tree() + "/patch" + archive), .delay_ms = 20});
  }
  // The log without its time stamps, and the output.
  const auto run = [&](const std::vector<std::string>& options) {
    // Both runs must start from an empty folder and an old version. Otherwise the second would
    // find itself current, and there would be nothing to compare.
    std::filesystem::remove_all(site_.game());
    std::filesystem::create_directory(site_.game());
    test_support::SetInstalledVersion("1.0.0");
    const ProgramResult result = Patch(options);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(GameDifferences(), kNone);
    static const std::regex stamp("[0-9]{8}-[0-9]{2}:[0-9]{2}:[0-9]{2} ");
    const std::string log =
        std::regex_replace(test_support::ReadFile(site_.game() + "/update.log"), stamp, "");
    // The closing line's time and rate differ from run to run.
    static const std::regex took(" in [0-9.]+ s( \\([0-9.]+ MB/s\\))?\n$");
    return std::make_pair(log, std::regex_replace(result.out, took, "\n"));
  };
  const auto one = run({});
  // The server's counter runs on over both runs, so it is read before the second one starts; the
  // difference afterwards is the second run's share.
  const int connections_of_one = site_.server().connections();
  const auto four = run({"--jobs", "4"});
  EXPECT_EQ(connections_of_one, 1);
  EXPECT_EQ(site_.server().connections() - connections_of_one, 4);
  EXPECT_EQ(four.first, one.first);
  EXPECT_EQ(four.second, one.second);
  // Shows that the compared logs reach the 14th entry, so two logs that are equal because both are
  // short cannot pass.
  EXPECT_NE(one.first.find("<0014> "), std::string::npos) << one.first;
}

}  // namespace
