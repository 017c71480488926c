// A patch site for end-to-end tests of the update runs.
//
// Implements: in one temporary folder, a client folder as the operator has it
// ("client"), the tree that the real quorvanel-mkpatch builds from it
// ("tree"), served by the test HTTP server on 127.0.0.1, and a player's game
// folder ("game"). Helpers read and rewrite the tree's zipped file list (to
// put entries in an order the tool never writes), take snapshots of folders,
// run programs, and read the installed version from the registry store.
//
// Does not implement: the registry store itself (make a TempRegistry first).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/http_server/http_server.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace test_support {

inline constexpr const char* kServerVersion = "1.0.1";
// Every temporary file an update run may leave in the game folder.
inline const std::vector<std::string> kRunTemporaries = {"version", "dellist", "filelist.local",
                                                         "filelist", "filelist.zip"};

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// PROGRAM_NAME from QUORVANEL_BIN_DIR.
std::string BuiltProgram(const std::string& program_name);
// Runs ARGV to its end with standard output and error captured.
ProgramResult RunProgram(const std::vector<std::string>& argv);
// The same, but a program still running after DEADLINE_MS is killed
// (SIGKILL) and its status is 128 + SIGKILL.
ProgramResult RunProgramWithin(const std::vector<std::string>& argv, int deadline_ms);
// Starts ARGV with its output thrown away; the caller waits for it.
pid_t StartProgram(const std::vector<std::string>& argv);
// 0 .. 255 exit status, 128 + signal when killed.
int WaitProgram(pid_t pid);

// SIZE bytes that do not compress, different for each SEED.
std::string Noise(std::size_t size, std::uint32_t seed = 1);

// Folder contents: relative path -> bytes, files only, without EXCLUDED names
// (relative paths).
std::map<std::string, std::string> Snapshot(const std::string& folder,
                                            const std::vector<std::string>& excluded = {});

// "UpdateVersion" from the registry store, "" when missing.
std::string InstalledVersion();
void SetInstalledVersion(const std::string& version);

class PatchSite {
 public:
  PatchSite();
  ~PatchSite();
  PatchSite(const PatchSite&) = delete;
  PatchSite& operator=(const PatchSite&) = delete;

  const std::string& root() const { return folder_.path(); }
  std::string client() const { return folder_ / "client"; }
  std::string tree() const { return folder_ / "tree"; }
  std::string game() const { return folder_ / "game"; }
  HttpServer& server() { return *server_; }
  std::string version_url() const { return server_->url("/version/"); }

  // A file of the client folder with its last-write time (Unix seconds).
  void AddClientFile(const std::string& relative, const std::string& bytes,
                     std::int64_t mtime = 1700000000);
  // The same in the game folder.
  void AddGameFile(const std::string& relative, const std::string& bytes,
                   std::int64_t mtime = 1700000000);
  // Runs quorvanel-mkpatch on the client folder into the tree, with fixed
  // names (the tests read and rewrite the tree by them).
  void Publish(const std::string& version = kServerVersion,
               const std::vector<std::string>& extra = {});
  // The same for a tree that another server (SERVER_URL, "http://host:port")
  // serves: the addresses in the tree name that server. With the tool's own
  // default names, and EXTRA options.
  void PublishFor(const std::string& server_url, const std::string& version = kServerVersion,
                  const std::vector<std::string>& extra = {});

  // The server file list's lines (without line feeds), and a new list.
  std::vector<std::string> ListLines() const;
  void WriteList(const std::vector<std::string>& lines);

  // The game folder without the update log: equal to Snapshot(client()) when
  // the game folder is at the server's state.
  std::map<std::string, std::string> GameFiles() const;
  // The run temporaries still in the game folder.
  std::vector<std::string> LeftTemporaries() const;

 private:
  test_support::TempDir folder_;            // goes last, after the server
  std::unique_ptr<HttpServer> server_;
};

// The names whose bytes differ between two snapshots, or that only one has.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b);

// Fields of one file list line.
std::vector<std::string> ListFields(const std::string& line);
std::string JoinFields(const std::vector<std::string>& fields);

}  // namespace test_support
