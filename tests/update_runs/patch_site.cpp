// PatchSite and the program helpers of the update run tests.
#include "tests/update_runs/patch_site.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "launcher/app/registry_functions.h"
#include "launcher/patch/unz_file.h"
#include "tests/support/temp_dir/temp_dir.h"

// Sets up a patch site in a temporary folder and runs the built programs against it as child
// processes. A test puts files in the client and game folders, lets quorvanel-mkpatch turn the
// client folder into the served tree, then runs quorvanel-patch and compares what the folders
// hold. Every child starts through Spawn, which sends its output to files, and those are read back
// only after the child has been waited for. The file list can be read, changed record by record
// and written back, so a test can publish a list that does not match its archives.
extern char** environ;

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRegistryKey = "Software\\Derumo\\Quorvanel_LF";

// The times are set after the write, since writing the bytes would itself move the modification
// time to now. Both access and modification time become MTIME, in whole seconds.
void WriteWithTime(const std::string& path, const std::string& bytes, std::int64_t mtime) {
  test_support::WriteFile(path, bytes);
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + path);
}

// Output goes to files and not to pipes, so a child that prints a lot cannot block on a full pipe.
// ARGV[0] must be a path, as posix_spawn does not search PATH. The caller has to wait for the
// returned pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // These pointers reach into ARGV's own strings, which outlive the spawn call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The child inherits the environment of this moment, so a variable must be set before the start
  // to reach it. posix_spawn returns its error number and does not report through errno.
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

std::string ListArchive(const std::string& tree) { return tree + "/patch/filelist.zip"; }

}  // namespace

std::string BuiltProgram(const std::string& program_name) {
  const char* bin = std::getenv("QUORVANEL_BIN_DIR");
  if (bin == nullptr) throw std::runtime_error("QUORVANEL_BIN_DIR is not set");
  return std::string(bin) + "/" + program_name;
}

// Folds both kinds of end into one number: an exit gives its own status, a signal gives 128 plus
// its number, so SIGKILL (9) reads as 137.
int WaitProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

ProgramResult RunProgram(const std::vector<std::string>& argv) {
  const test_support::TempDir folder("qv-run");
  ProgramResult result;
  result.status = WaitProgram(Spawn(argv, folder / "out", folder / "err"));
  result.out = test_support::ReadFile(folder / "out");
  result.err = test_support::ReadFile(folder / "err");
  return result;
}

// Polls every 10 ms instead of blocking, so that a program which never ends is killed at the
// deadline and cannot hang the test.
ProgramResult RunProgramWithin(const std::vector<std::string>& argv, int deadline_ms) {
  const test_support::TempDir folder("qv-run");
  const pid_t pid = Spawn(argv, folder / "out", folder / "err");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  ProgramResult result;
  for (;;) {
    int status = 0;
    // With WNOHANG this returns 0 while the child runs. It comes before the deadline check, so a
    // child that has already ended keeps its own status even when the deadline has passed.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (ended < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // Reaps the killed child, which normally gives 137, a status no expected exit of 0 or 1 can
      // be mistaken for.
      result.status = WaitProgram(pid);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.out = test_support::ReadFile(folder / "out");
  result.err = test_support::ReadFile(folder / "err");
  return result;
}

// Returns while the program still runs; its output is discarded, and the caller collects it with
// WaitProgram.
pid_t StartProgram(const std::vector<std::string>& argv) { return Spawn(argv, "/dev/null", "/dev/null"); }

// Keys are paths relative to FOLDER, values whole contents. A missing folder gives the same empty
// map as an empty one, and neither empty subfolders nor file times show up.
std::map<std::string, std::string> Snapshot(const std::string& folder,
                                            const std::vector<std::string>& excluded) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), folder).string();
    // Compares the whole relative path: "update.log" leaves out the one at the top, not
    // "data/update.log".
    if (std::find(excluded.begin(), excluded.end(), relative) != excluded.end()) continue;
    files[relative] = test_support::ReadFile(entry.path());
  }
  return files;
}

// A value that cannot be read and an empty one both come back as an empty string.
std::string InstalledVersion() {
  char buffer[kRegValueSize] = {};
  if (ReadRegValue(kRegistryKey, buffer, "UpdateVersion", HKEY_CURRENT_USER) != REG_OK) return {};
  return buffer;
}

void SetInstalledVersion(const std::string& version) {
  if (WriteRegValue(kRegistryKey, version.c_str(), "UpdateVersion", HKEY_CURRENT_USER) != REG_OK) {
    throw std::runtime_error("cannot write the installed version");
  }
}

PatchSite::PatchSite() : folder_("qv-site") {
  fs::create_directories(client());
  fs::create_directories(game());
  server_ = std::make_unique<HttpServer>(tree());
}

PatchSite::~PatchSite() = default;

void PatchSite::AddClientFile(const std::string& relative, const std::string& bytes, std::int64_t mtime) {
  WriteWithTime(client() + "/" + relative, bytes, mtime);
}

void PatchSite::AddGameFile(const std::string& relative, const std::string& bytes, std::int64_t mtime) {
  WriteWithTime(game() + "/" + relative, bytes, mtime);
}

void PatchSite::Publish(const std::string& version, const std::vector<std::string>& extra) {
  // The tests here read and rewrite the tree by its fixed names; "--naming content" in EXTRA wins.
  std::vector<std::string> argv = {BuiltProgram("quorvanel-mkpatch"), "--client", client(), "--out", tree()};
  argv.insert(argv.end(), {"--version", version, "--patch-url", server_->url("/patch"), "--version-url",
                           version_url(), "--quiet", "--naming", "fixed"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  const ProgramResult result = RunProgram(argv);
  if (result.status != 0) throw std::runtime_error("quorvanel-mkpatch failed: " + result.err);
}

// Unlike Publish, passes no naming option, so quorvanel-mkpatch's own default decides the archive
// names. SERVER_URL is joined as it stands and should not end in a slash.
void PatchSite::PublishFor(const std::string& server_url, const std::string& version,
                           const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {BuiltProgram("quorvanel-mkpatch"), "--client", client(), "--out", tree()};
  argv.insert(argv.end(), {"--version", version, "--patch-url", server_url + "/patch", "--version-url",
                           server_url + "/version/", "--quiet"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  const ProgramResult result = RunProgram(argv);
  if (result.status != 0) throw std::runtime_error("quorvanel-mkpatch failed: " + result.err);
}

// Reads only the first member of the archive. Lines come back without their newline, the form
// WriteList takes.
std::vector<std::string> PatchSite::ListLines() const {
  std::vector<std::string> lines;
  const UnzFile owner(unzOpen(ListArchive(tree()).c_str()));
  unzFile zip = owner.get();
  if (zip == nullptr) throw std::runtime_error("no file list archive");
  std::string content;
  bool whole = unzGoToFirstFile(zip) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
  if (whole) {
    char block[4096];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, block, sizeof block)) > 0) content.append(block, n);
    whole = n == 0 && unzCloseCurrentFile(zip) == UNZ_OK;  // the CRC is checked at the close
  }
  if (!whole) throw std::runtime_error("cannot read the file list archive");
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void PatchSite::WriteList(const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + "\n";
  const std::string archive = ListArchive(tree());
  fs::remove(archive);
  zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) throw std::runtime_error("cannot write " + archive);
  zip_fileinfo info{};
  // 1 January 2024 at noon (months count from 0); a fixed date keeps the archive independent of
  // the clock.
  info.tmz_date = {0, 0, 12, 1, 0, 2024};
  bool written = zipOpenNewFileInZip(zip, "filelist", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION) == ZIP_OK &&
                 zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) == ZIP_OK;
  // The close call stands before "&& written" so that it runs even after a failed write; the same
  // holds for zipClose below.
  written = zipCloseFileInZip(zip) == ZIP_OK && written;
  written = zipClose(zip, nullptr) == ZIP_OK && written;
  if (!written) throw std::runtime_error("cannot write " + archive);
}

// Repeatable bytes that hardly compress: the same size and seed give the same string.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // The lowest bit is forced on because a zero state would stay zero through every shift and xor.
  // Seed 0 thus starts at 1, and its first step gives 270369.
  std::uint32_t state = seed * 2654435761u | 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The run's log has no counterpart in the client folder and would show up as a difference.
std::map<std::string, std::string> PatchSite::GameFiles() const { return Snapshot(game(), {"update.log"}); }

std::vector<std::string> PatchSite::LeftTemporaries() const {
  std::vector<std::string> left;
  for (const std::string& name : kRunTemporaries) {
    if (fs::exists(game() + "/" + name)) left.push_back(name);
  }
  return left;
}

// With x=1, y=2 in A and y=3, z=4 in B the result is x, y, z: the first loop finds missing and
// changed names, the second only those A lacks.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b) {
    if (a.find(name) == a.end()) names.push_back(name);
  }
  return names;
}

// Empty fields are kept, and even an empty line gives one field, so the first field can be read
// without a check. JoinFields reverses this exactly.
std::vector<std::string> ListFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = line.find('\x03', start)) != std::string::npos; start = end + 1) {
    fields.push_back(line.substr(start, end - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "\x03" : "") + fields[i];
  return line;
}

}  // namespace test_support
