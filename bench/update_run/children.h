// Child processes of the update run benchmark.
//
// Implements: running one program to its end with its wall time and peak
// memory, through the small launcher update_bench_runner (runner.c) so that
// the benchmark's own memory is not counted, pinned to the programs' CPUs;
// the two servers the benchmark compares over loopback, each a child
// process on a free port of 127.0.0.1 with a private configuration in a folder
// of the benchmark: Debian's nginx serving a patch tree, and an rsync daemon
// serving an unpacked client folder as the module "client". Both run in the
// foreground; the object's end stops and reaps them. As root, both serve as
// root (their default would be a user who cannot read a private temporary
// folder); as anyone else, as that user. nginx keeps an access log of status,
// bytes sent and address a line, so that each run's requests and bytes can be
// counted.
//
// Does not implement: TLS, servers on other hosts.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace update_bench {

// A failed step of the benchmark; main reports it and removes its folders.
struct Failed {
  std::string what;
};

struct Finished {
  int status = -1;       // exit status, 128 + signal when killed
  double seconds = 0;    // wall time from start to end
  long max_rss_kib = 0;  // peak resident memory of the program itself
  double cpu_seconds = 0;  // user and system time, with the children it waited for
};

// Where the launcher is, the CPUs ("0-7", "-" for any) of the programs it
// runs and the file it reports in; until this is called, programs are
// started directly.
void UseRunner(const std::string& runner, const std::string& cpus, const std::string& report);
// Runs ARGV (a program path first) with its standard output and error going
// to OUTPUT.
Finished RunProgram(const std::vector<std::string>& argv, const std::string& output = "/dev/null");
// The same, started directly from the benchmark (its peak memory then
// includes the benchmark's: only to show that).
Finished RunDirect(const std::vector<std::string>& argv, const std::string& output = "/dev/null");
// The same; a non-zero status is a failure, reported with OUTPUT's text.
Finished RunOrFail(const std::vector<std::string>& argv, const std::string& output);

// What a server sent in a stretch of its access log.
struct Served {
  long requests = 0;
  long long bytes = 0;  // bodies only
  long errors = 0;      // answers of status 400 and up
};

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(pid_t pid, int port, std::string access_log = {})
      : pid_(pid), port_(port), access_log_(std::move(access_log)) {}
  ~ServerProcess();
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  // Where the access log is now (its size), and what was served after MARK.
  long long LogMark() const;
  Served ServedSince(long long mark) const;

 private:
  void Stop();

  pid_t pid_ = -1;
  int port_ = 0;
  std::string access_log_;
};

// nginx on 127.0.0.1 serving ROOT, configured and logging in FOLDER, its
// processes on CPUS ("8-11", "-" for any).
ServerProcess StartNginx(const std::string& folder, const std::string& root, const std::string& cpus = "-");
// An rsync daemon on 127.0.0.1 serving CLIENT as "client", configured and
// logging in FOLDER.
ServerProcess StartRsyncDaemon(const std::string& folder, const std::string& client);

}  // namespace update_bench
