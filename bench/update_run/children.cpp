// Timed programs and the loopback servers of the update run benchmark.
#include "bench/update_run/children.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. Spawn hands it on, so children get the benchmark's
// environment.
extern char** environ;

namespace update_bench {
namespace {

using Clock = std::chrono::steady_clock;

// The servers running now, for the signal handler: a benchmark stopped with
// Ctrl-C must not leave them listening.
constexpr int kMaxServers = 16;
// Zero marks a free slot. The slots are atomic because the handler can interrupt Remember or
// Forget at any point.
std::atomic<pid_t> g_servers[kMaxServers];

// Keeps to calls that are allowed in a signal handler: kill, signal and raise. The servers are
// told to stop but not waited for. With the default action restored, the raised signal then ends
// the benchmark, so its parent sees the true cause of death.
void StopServersAndDie(int signal_number) {
  for (std::atomic<pid_t>& server : g_servers) {
    const pid_t pid = server.load();
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Puts the pid into the first free slot. The handlers are installed with the first server, once,
// through the static initialiser.
void Remember(pid_t pid) {
  static const bool installed = [] {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, StopServersAndDie);
    return true;
  }();
  (void)installed;
  for (std::atomic<pid_t>& server : g_servers) {
    // A failed exchange writes the slot's content into this variable, so it has to start from 0
    // again for each slot.
    pid_t free = 0;
    if (server.compare_exchange_strong(free, pid)) return;
  }
}

void Forget(pid_t pid) {
  for (std::atomic<pid_t>& server : g_servers) {
    // Renewed for each slot for the same reason: after a mismatch it would hold another server's
    // pid and could clear that one.
    pid_t expected = pid;
    server.compare_exchange_strong(expected, 0);
  }
}

// Starts a program without waiting for it. It reads nothing from standard input, and OUTPUT is
// emptied first. The caller owns the returned pid and has to reap it.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the open of descriptor 1, since the actions run in order: error output then shares
  // the file and its write position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  // The pointers lead into the strings of argv, which outlive the call. The cast only meets the C
  // signature; the strings are not changed.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The error is the return value, not errno. A name without a slash is searched for in PATH.
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw Failed{"cannot start " + argv[0] + ": " + std::strerror(error)};
  return pid;
}

// Follows the shell's convention: exit(3) gives 3, and death by SIGKILL, signal 9, gives 137.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A file that cannot be read gives no text, so error messages can be built from logs that may not
// exist.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A port of 127.0.0.1 that nobody listens on now. Another process may take
// it before the server binds it: the caller then tries again.
int FreePort() {
  // The port is left at 0 in the bind, which makes the kernel choose a free one; getsockname then
  // tells which. The socket is closed again so that the server can bind the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw Failed{std::string("no free port on 127.0.0.1: ") + std::strerror(errno)};
  return ntohs(address.sin_port);
}

// The server is ready once a connection succeeds. It is dropped at once without a request, so it
// adds no request of its own to the figures.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Starts the server that WRITE_CONFIG configures for a port and that ARGV_FOR
// runs, until one listens: a few ports are tried, each for up to 10 s.
template <typename WriteConfig, typename ArgvFor>
ServerProcess StartServer(const char* name, const std::string& log, WriteConfig write_config,
                          ArgvFor argv_for, const std::string& access_log = {}) {
  // Each attempt takes a new port and writes the configuration again, since the last port may have
  // been lost to another process.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = FreePort();
    write_config(port);
    const pid_t pid = Spawn(argv_for(port), log + ".out");
    // Registered before the wait, so that Ctrl-C during a slow start stops this server too.
    Remember(pid);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
      // From here the returned object owns the process: its Stop ends it, reaps it and takes it
      // off the list.
      if (Accepts(port)) return ServerProcess(pid, port, access_log);
      // With WNOHANG waitpid gives 0 while the server runs and its pid once it has ended. In that
      // case it is already reaped and must not be signalled or waited for again.
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, &status, 0);
    }
    Forget(pid);
  }
  // Both files are shown: a server that fails before it opens its log can only complain on its
  // standard error.
  throw Failed{std::string(name) + " did not start: " + ReadText(log) + ReadText(log + ".out")};
}

bool IsRoot() { return ::geteuid() == 0; }

std::string g_runner;
// The launcher gets this as an argument even when no CPUs were chosen; "-" stands for any.
std::string g_cpus = "-";
std::string g_report;

}  // namespace

void UseRunner(const std::string& runner, const std::string& cpus, const std::string& report) {
  g_runner = runner;
  g_cpus = cpus;
  g_report = report;
}

// Two statuses are in play. The launcher's own exit status says whether the measurement worked;
// the program's status is the first number in the report, so a program that fails still gives a
// valid Finished.
Finished RunProgram(const std::vector<std::string>& argv, const std::string& output) {
  if (g_runner.empty()) return RunDirect(argv, output);
  const std::string& report = g_report;
  // The launcher's command line is the report file, the CPUs and then the program with its
  // arguments, in that order.
  std::vector<std::string> through = {g_runner, report, g_cpus};
  through.insert(through.end(), argv.begin(), argv.end());
  const Finished runner = RunDirect(through, output);
  Finished finished;
  std::istringstream text(ReadText(report));
  if (runner.status != 0 ||
      !(text >> finished.status >> finished.seconds >> finished.max_rss_kib >> finished.cpu_seconds)) {
    throw Failed{"update_bench_runner failed on " + argv[0] + ":\n" + ReadText(output)};
  }
  return finished;
}

Finished RunDirect(const std::vector<std::string>& argv, const std::string& output) {
  // Read before Spawn, so that starting the process is part of the wall time.
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv, output);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage would give a sum over the children
  // reaped so far. A wait interrupted by a signal is taken up again.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw Failed{"cannot wait for " + argv[0]};
  }
  Finished finished;
  finished.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  finished.status = StatusOf(status);
  // Linux reports this in KiB, so it needs no conversion.
  finished.max_rss_kib = usage.ru_maxrss;
  // User and system time together: 1 s and 200000 us of user time with 300000 us of system time
  // give 1.5.
  finished.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return finished;
}

Finished RunOrFail(const std::vector<std::string>& argv, const std::string& output) {
  const Finished finished = RunProgram(argv, output);
  if (finished.status != 0) {
    throw Failed{argv[0] + " ended with status " + std::to_string(finished.status) + ":\n" + ReadText(output)};
  }
  return finished;
}

ServerProcess::~ServerProcess() { Stop(); }

ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(other.pid_), port_(other.port_), access_log_(std::move(other.access_log_)) {
  // The source gives up the process. Otherwise its destructor would stop the server that the new
  // object has just taken over.
  other.pid_ = -1;
}

// Taken before a run and handed to ServedSince after it, so that only the lines added in between
// are counted. Without a log the mark is 0.
long long ServerProcess::LogMark() const {
  struct stat info {};
  if (access_log_.empty() || ::stat(access_log_.c_str(), &info) != 0) return 0;
  return info.st_size;
}

// Lines "STATUS BYTES URI"; nginx writes each when its answer is sent, which
// is before the client sees its end, so the caller reads after its check.
Served ServerProcess::ServedSince(long long mark) const {
  Served served;
  std::ifstream in(access_log_);
  // The mark is a byte offset and should come from LogMark at a quiet moment, when the log ends
  // with a whole line.
  in.seekg(mark);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int status = 0;
    long long bytes = 0;
    // A line that does not begin with two numbers is passed over. "200 5120 /a" adds one request
    // and 5120 bytes; "404 153 /b" adds a request, 153 bytes and an error.
    if (!(fields >> status >> bytes)) continue;
    ++served.requests;
    served.bytes += bytes;
    if (status >= 400) ++served.errors;
  }
  return served;
}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  // Assigning an object to itself would otherwise stop its own server. In other cases the server
  // held so far is stopped before the new one is taken.
  if (this != &other) {
    Stop();
    pid_ = other.pid_;
    port_ = other.port_;
    access_log_ = std::move(other.access_log_);
    other.pid_ = -1;
  }
  return *this;
}

void ServerProcess::Stop() {
  // Makes a second call harmless, and moved-from objects too. It also keeps -1 away from kill,
  // which would take it as every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Waits until the server is gone, so its port is released and no zombie stays. Only an
  // interrupted wait is repeated.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid can be given to another process, which the signal handler must not hit.
  Forget(pid_);
  pid_ = -1;
}

ServerProcess StartNginx(const std::string& folder, const std::string& root, const std::string& cpus) {
  const std::string config = folder + "/nginx.conf";
  const std::string log = folder + "/nginx-error.log";
  const std::string access_log = folder + "/nginx-access.log";
  // Runs once per attempt and overwrites the file. It captures by reference, which holds because
  // StartServer calls it before returning.
  const auto write_config = [&](int port) {
    std::ofstream out(config);
    // Without "daemon off" nginx would fork and its first process would end, leaving StartServer
    // and Stop with the pid of a process that is gone. The pid file, logs and temporary folders
    // all lie in FOLDER, so an installed nginx is not disturbed.
    out << "daemon off;\n"
        << (IsRoot() ? "user root root;\n" : "")
        // Several workers, so that parallel clients are not held to one core.
        << "worker_processes 4;\n"
        << "pid " << folder << "/nginx.pid;\n"
        << "error_log " << log << " warn;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n"
        << "  log_format counted '$status $body_bytes_sent $request_uri';\n"
        << "  access_log " << access_log << " counted;\n"
        << "  client_body_temp_path " << folder << "/nginx-body;\n"
        << "  proxy_temp_path " << folder << "/nginx-proxy;\n"
        << "  fastcgi_temp_path " << folder << "/nginx-fastcgi;\n"
        << "  uwsgi_temp_path " << folder << "/nginx-uwsgi;\n"
        << "  scgi_temp_path " << folder << "/nginx-scgi;\n"
        << "  default_type application/octet-stream;\n"
        << "  sendfile on;\n"
        << "  tcp_nodelay on;\n"
        // One connection for the whole run, however many files it fetches.
        << "  keepalive_requests 1000000;\n"
        << "  keepalive_timeout 60s;\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port << ";\n"
        << "    root " << root << ";\n"
        << "  }\n"
        << "}\n";
  };
  const auto argv_for = [&](int) {
    // /usr/sbin is often missing from an ordinary user's PATH, so the full path is tried first.
    const std::string program = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
    // -e: the error log before the configuration is read (the default one
    // may not be writable).
    if (cpus == "-") return std::vector<std::string>{program, "-p", folder, "-e", log, "-c", config};
    // taskset sets the CPUs and then becomes nginx by exec, so the pid stays the one to stop. The
    // workers inherit the CPUs.
    return std::vector<std::string>{"taskset", "-c", cpus, program, "-p", folder, "-e", log, "-c", config};
  };
  return StartServer("nginx", log, write_config, argv_for, access_log);
}

ServerProcess StartRsyncDaemon(const std::string& folder, const std::string& client) {
  const std::string config = folder + "/rsyncd.conf";
  const std::string log = folder + "/rsyncd.log";
  // The port is not used here: rsync gets it on its command line.
  const auto write_config = [&](int) {
    std::ofstream out(config);
    // A chroot needs root, and the benchmark may run as an ordinary user.
    out << "use chroot = no\n"
        << "[client]\n"
        << "  path = " << client << "\n"
        << "  read only = yes\n"
        << (IsRoot() ? "  uid = root\n  gid = root\n" : "");
  };
  const auto argv_for = [&](int port) {
    // --no-detach keeps the daemon in the process that was spawned, which is the one watched and
    // stopped.
    return std::vector<std::string>{"rsync", "--daemon", "--no-detach", "--address=127.0.0.1",
                                    "--port=" + std::to_string(port), "--config=" + config,
                                    "--log-file=" + log};
  };
  // No access log is passed, so LogMark and ServedSince report zeros for this server.
  return StartServer("rsync daemon", log, write_config, argv_for);
}

}  // namespace update_bench
