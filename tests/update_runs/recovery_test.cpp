// Recovery through the built quorvanel-patch: a run killed in the middle of a
// large archive and run again (the download goes on with a range request,
// or starts over when the server cannot or must not continue it), an
// archive that the chosen patch server does not have, fetched from another,
// and a chosen patch server that is down, passed over for another.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/unique_fd.h"
#include "tests/support/http_server/http_server.h"
#include "tests/support/own_folder/own_folder.h"
#include "tests/support/private_net/private_net.h"
#include "tests/support/scoped_env/scoped_env.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::Differences;
using test_support::HttpServer;
using test_support::InstalledVersion;
using test_support::kServerVersion;
using test_support::PatchSite;
using test_support::ProgramResult;
using test_support::RunProgram;
using test_support::Snapshot;

const std::vector<std::string> kNone;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// SIZE bytes that do not compress, different for each SEED.
std::string Noise(std::uint64_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ull | 1;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&bytes[i], &state, 8);
  }
  return bytes;
}

// Above the 64 MiB up to which archives are fetched into memory: this one
// goes through its file.
constexpr std::size_t kLargeSize = std::size_t{66} << 20;
constexpr std::int64_t kPiece = 256 * 1024;  // what the test server sends at once

class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.AddClientFile("a.txt", "a small file\n");
    site_.Publish();
    PublishLarge(1);
  }

  // The large file, in an archive of its own that stores it as it is
  // (quick to make), listed after the tool's records.
  void PublishLarge(std::uint64_t seed) {
    large_ = Noise(seed, kLargeSize);
    const std::string archive = site_.tree() + "/patch/big.bin.zip";
    fs::remove(archive);
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 11, 11, 2024};  // the list's time below (months from 0)
    ASSERT_EQ(zipOpenNewFileInZip(zip, "big.bin", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, large_.data(), static_cast<unsigned>(large_.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    archive_size_ = static_cast<std::int64_t>(fs::file_size(archive));
    std::vector<std::string> lines = site_.ListLines();
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("./big.bin\x03"); });
    lines.push_back(test_support::JoinFields({"./big.bin", "20241211120000", std::to_string(kLargeSize),
                                              std::to_string(archive_size_), "./big.bin.zip"}));
    site_.WriteList(lines);
  }

  std::vector<std::string> Patcher() const {
    return {BuiltProgram("quorvanel-patch"), "--version-url", site_.version_url(), site_.game()};
  }
  std::int64_t Sent() { return site_.server().bytes_sent("/patch/big.bin.zip"); }
  std::string Partial() const { return site_.game() + "/big.bin.zip.part"; }

  // Starts a run, lets it fetch about half the large archive, kills it.
  void KillHalfway() {
    site_.server().set_pace(1);
    const pid_t pid = test_support::StartProgram(Patcher());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    while (static_cast<std::int64_t>(fs::file_size(Partial(), error)) < archive_size_ / 2 || error) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the download never got halfway";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    ASSERT_EQ(test_support::WaitProgram(pid), 128 + SIGKILL);
    site_.server().set_pace(0);
    kept_ = static_cast<std::int64_t>(fs::file_size(Partial()));
    ASSERT_LT(kept_, archive_size_);
    ASSERT_TRUE(fs::exists(site_.game() + "/big.bin.zip.part.guard"));
  }

  // The run after the kill ends with the right files and nothing left over.
  void ExpectCompleteRun() {
    const ProgramResult result = RunProgram(Patcher());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(test_support::ReadFile(site_.game() + "/big.bin") == large_);
    EXPECT_EQ(test_support::ReadFile(site_.game() + "/a.txt"), "a small file\n");
    for (const char* left : {"big.bin.zip", "big.bin.zip.part", "big.bin.zip.part.guard"}) {
      EXPECT_FALSE(fs::exists(site_.game() + "/" + left)) << left;
    }
    EXPECT_EQ(InstalledVersion(), kServerVersion);
  }
  std::string Log() const { return test_support::ReadFile(site_.game() + "/update.log"); }

  test_support::TempRegistry registry_;
  PatchSite site_;
  std::string large_;
  std::int64_t archive_size_ = 0;
  std::int64_t kept_ = 0;  // bytes of the partial download the kill left
};

// The next run asks for the rest only: the server sends about one archive
// in all, not one and a half.
TEST_F(ResumeTest, AKilledDownloadGoesOnWithARangeRequest) {
  KillHalfway();
  const std::int64_t first = Sent();
  ExpectCompleteRun();
  EXPECT_EQ(site_.server().range_requests("/patch/big.bin.zip"), 1);
  EXPECT_TRUE(Has(Log(), "RESUME(" + std::to_string(kept_) + ") ")) << Log();
  // A piece the server handed over as the run died may be counted late.
  EXPECT_NEAR(Sent() - first, archive_size_ - kept_, kPiece);
  // What the kill cut off in the sockets' buffers is all that was sent twice.
  EXPECT_LT(Sent(), archive_size_ + archive_size_ / 4);
}

// A server without ranges sends the whole file again; the partial download
// is dropped and the file comes whole.
TEST_F(ResumeTest, AServerThatIgnoresRangesStartsItOver) {
  KillHalfway();
  site_.server().set_ranges(false);
  const std::int64_t first = Sent();
  ExpectCompleteRun();
  EXPECT_EQ(site_.server().range_requests("/patch/big.bin.zip"), 1);
  EXPECT_FALSE(Has(Log(), "RESUME(")) << Log();
  EXPECT_NEAR(Sent() - first, archive_size_, kPiece);
}

// The archive changed on the server after the kill: its ETag no longer
// matches the guard, so the server sends the new file whole.
TEST_F(ResumeTest, AFileChangedMeanwhileFailsTheGuardAndComesWhole) {
  KillHalfway();
  PublishLarge(2);
  const std::int64_t first = Sent();
  ExpectCompleteRun();
  EXPECT_EQ(site_.server().range_requests("/patch/big.bin.zip"), 1);
  EXPECT_FALSE(Has(Log(), "RESUME(")) << Log();
  EXPECT_NEAR(Sent() - first, archive_size_, kPiece);
}

// Kills while the large file is fetched and while it is unpacked over an
// old copy: after each, the file is the old one or the new one, byte for
// byte, never a part; the run after the last kill removes what was left.
TEST_F(ResumeTest, AKillWhileAFileIsWrittenLeavesTheOldOrTheNewFile) {
  const std::string old_file = Noise(7, kLargeSize / 2);
  site_.AddGameFile("big.bin", old_file);
  const std::string target = site_.game() + "/big.bin";
  const std::string unpacking = target + ".unpacking";
  // The moments: halfway through the download; as soon as the file being
  // unpacked appears; when half of it is written (or as late as the poll
  // sees it, which may be after the rename). A target of another size than
  // the old or the new file is cut at once.
  const std::int64_t moments[] = {-1, 0, static_cast<std::int64_t>(kLargeSize / 2)};
  for (const std::int64_t moment : moments) {
    SCOPED_TRACE(moment);
    if (moment < 0) {
      KillHalfway();
    } else {
      const pid_t pid = test_support::StartProgram(Patcher());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      std::error_code error;
      while (true) {
        const std::uintmax_t size = fs::file_size(unpacking, error);
        if (!error && static_cast<std::int64_t>(size) >= moment) break;
        // A target that is neither the old file nor the new one: cut there.
        const std::uintmax_t target_size = fs::file_size(target, error);
        if (!error && target_size != old_file.size() && target_size != large_.size()) break;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // ended before the moment came
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the unpacking never began";
        std::this_thread::yield();
      }
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    const std::string now = test_support::ReadFile(target);
    EXPECT_TRUE(now == old_file || now == large_) << "a file of " << now.size() << " bytes";
    if (now == large_) break;  // the run got to its end: nothing more to cut
  }
  ExpectCompleteRun();
  EXPECT_FALSE(fs::exists(unpacking));
}

// Two servers of one tree, each without one of the archives: whichever the
// run chooses, the archive it lacks comes from the other, and the log says so.
TEST(FailoverTest, AnArchiveTheChosenServerLacksComesFromAnother) {
  test_support::TempRegistry registry;
  PatchSite site;
  site.AddClientFile("a.txt", "first file\n");
  site.AddClientFile("data/c.dat", std::string(250000, 'c'));
  HttpServer mirror(site.tree());
  site.Publish(kServerVersion, {"--patch-url", mirror.url("/patch")});
  site.server().set_reply("/patch/a.txt.zip", {.status = 404, .body = "not here"});
  mirror.set_reply("/patch/data/c.dat.zip", {.status = 404, .body = "not here"});

  const ProgramResult result = RunProgram({BuiltProgram("quorvanel-patch"), "--version-url", site.version_url(),
                                           site.game()});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(Has(result.out, "\nUpdate Done.!\n")) << result.out;
  EXPECT_EQ(Differences(site.GameFiles(), Snapshot(site.client())), kNone);
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  const std::string log = test_support::ReadFile(site.game() + "/update.log");
  const bool site_chosen = site.server().requests("/patch/a.txt.zip") == 3;
  const std::string other = site_chosen ? mirror.url("/patch") : site.server().url("/patch");
  EXPECT_TRUE(Has(log, " SERVED BY[" + other + "] UNZIP ")) << log;
  EXPECT_EQ(site.server().requests("/patch/a.txt.zip") + mirror.requests("/patch/a.txt.zip"), site_chosen ? 4 : 1);
}

// A mirror that is down, in one of three ways.
enum class Down { kPortClosed, kSilent, kServerError };

// Its address: a port that refuses connections (bound, not listening), one
// that takes them and never answers (listening, never accepting), or a
// server that answers the patch address with 500 and has no files.
class DeadMirror {
 public:
  explicit DeadMirror(Down how) {
    if (how == Down::kServerError) {
      server_ = std::make_unique<HttpServer>();
      server_->set_reply("/patch", {.status = 500, .body = "backend down"});
      port_ = server_->port();
      return;
    }
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (how == Down::kSilent && ::listen(fd_.get(), 16) != 0) ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error(std::string("dead mirror: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
  }
  DeadMirror(const DeadMirror&) = delete;
  DeadMirror& operator=(const DeadMirror&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/patch"; }

 private:
  std::unique_ptr<HttpServer> server_;
  platform::files::UniqueFd fd_;
  int port_ = 0;
};

// Two and three mirrors, each down in turn in each way, and every start of
// the echo scan (set by the host name's last octet): the chosen mirror is
// the start one, since all answer echo at once. Every run ends updated, and
// its log names the server it used; a dead mirror chosen first is named as
// not answering.
TEST(ConnectFailoverTest, ADeadMirrorIsPassedOverFromEveryStartIndex) {
  QUORVANEL_IN_OWN_FOLDER();  // for the private network
  std::string why;
  if (!test_support::EnterPrivateNetwork(&why)) QUORVANEL_SKIP_IN_OWN_FOLDER(why);
  const test_support::ScopedEnv bounds("QUORVANEL_TEST_HTTP_TIMEOUT_MS", "1500");
  test_support::TempRegistry registry;
  PatchSite site;  // serves the version file
  site.AddClientFile("a.txt", "first file\n");
  site.AddClientFile("data/c.dat", std::string(250000, 'c'));
  site.Publish();
  const std::string version_file = site.tree() + "/version/version";
  std::string version_text;
  {
    std::istringstream in(test_support::ReadFile(version_file));
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("patch=")) version_text += line + "\n";
    }
  }

  for (const int count : {2, 3}) {
    for (int dead = 0; dead < count; ++dead) {
      for (const Down how : {Down::kPortClosed, Down::kSilent, Down::kServerError}) {
        DeadMirror down(how);
        std::vector<std::unique_ptr<HttpServer>> live;
        std::vector<std::string> urls;
        std::string text = version_text;
        for (int i = 0; i < count; ++i) {
          if (i != dead) live.push_back(std::make_unique<HttpServer>(site.tree()));
          urls.push_back(i == dead ? down.url() : live.back()->url("/patch"));
          text += "patch=" + urls.back() + "\n";
        }
        test_support::WriteFile(version_file, text);

        for (int start = 0; start < count; ++start) {
          SCOPED_TRACE(std::to_string(count) + " mirrors, mirror " + std::to_string(dead) + " down (" +
                       std::to_string(static_cast<int>(how)) + "), start " + std::to_string(start));
          ASSERT_TRUE(test_support::SetHostName("127.0.0." + std::to_string(10 * count + start), &why))
              << why;
          fs::remove_all(site.game());
          fs::create_directory(site.game());
          test_support::SetInstalledVersion("1.0.0");

          const ProgramResult result =
              RunProgram({BuiltProgram("quorvanel-patch"), "--version-url", site.version_url(), site.game()});
          const std::string log = test_support::ReadFile(site.game() + "/update.log");
          EXPECT_EQ(result.status, 0) << result.out << result.err << log;
          EXPECT_EQ(Differences(site.GameFiles(), Snapshot(site.client())), kNone);
          EXPECT_FALSE(Has(log, " Update server [" + down.url() + "]\n")) << log;
          const bool used_live = std::any_of(urls.begin(), urls.end(), [&](const std::string& url) {
            return url != down.url() && Has(log, " Update server [" + url + "]\n");
          });
          EXPECT_TRUE(used_live) << log;
          if (start == dead) {
            EXPECT_TRUE(Has(log, " [WARNING] Update server does not answer [" + down.url() + "]: ")) << log;
          }
        }
      }
    }
  }
}

}  // namespace
