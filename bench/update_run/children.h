// Child processes of the update run benchmark.
//
// Implements: running one program to its end with its wall time and peak
// memory; the two servers the benchmark compares over loopback, each a child
// process on a free port of 127.0.0.1 with a private configuration in a folder
// of the benchmark: Debian's nginx serving a patch tree, and an rsync daemon
// serving an unpacked client folder as the module "client". Both run in the
// foreground; the object's end stops and reaps them. As root, both serve as
// root (their default would be a user who cannot read a private temporary
// folder); as anyone else, as that user.
//
// Does not implement: TLS, access logs, servers on other hosts.
#pragma once

#include <sys/types.h>

#include <string>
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
};

// Runs ARGV (a program path first) with its standard output and error going
// to OUTPUT.
Finished RunProgram(const std::vector<std::string>& argv, const std::string& output = "/dev/null");
// The same; a non-zero status is a failure, reported with OUTPUT's text.
Finished RunOrFail(const std::vector<std::string>& argv, const std::string& output);

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(pid_t pid, int port) : pid_(pid), port_(port) {}
  ~ServerProcess();
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  int port_ = 0;
};

// nginx on 127.0.0.1 serving ROOT, configured and logging in FOLDER.
ServerProcess StartNginx(const std::string& folder, const std::string& root);
// An rsync daemon on 127.0.0.1 serving CLIENT as "client", configured and
// logging in FOLDER.
ServerProcess StartRsyncDaemon(const std::string& folder, const std::string& client);

}  // namespace update_bench
