// NginxServer: a private configuration, a free port, a child process.
#include "tests/support/nginx_server/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/files/unique_fd.h"

namespace test_support {
namespace {

// Runs one nginx child process per object, with a configuration written for it. A constructor
// checks that the program is there and then calls Start() up to five times. Start() picks a port,
// writes the configuration, forks, and polls with Answers() until a connection succeeds. A child
// that exits first makes Start() return false with its error log in "why", and the constructor
// tries again; a child that stays silent until the deadline is stopped and ends in an exception.
// pid_ is positive while there is a child still to be reaped, and Stop() relies on that.
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int kStartAttempts = 5;
constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::seconds(10);

// A port of 127.0.0.1 that nobody listens on right now. Another program may
// take it before nginx does; Start() then tries another.
int FreePort() {
  platform::files::UniqueFd owned(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = owned.get();
  if (!owned) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // sin_port is still 0 here, so the kernel picks a free port, and getsockname() writes the chosen
  // one back into "address".
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  owned.reset();  // the port is free again for nginx
  if (!bound) throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
  return ntohs(address.sin_port);
}

// A completed connect() is the whole test: no request is sent. A refused connection is the normal
// result while nginx is still starting.
bool Answers(int port) {
  const platform::files::UniqueFd owned(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = owned.get();
  if (!owned) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string Config(const std::string& folder, const std::string& root, int port,
                   const std::string& directives, const NginxServer::SiteBlock& site) {
  const std::string& site_block = site.text;
  std::string config;
  const auto line = [&config](const std::string& text) { config += text + "\n"; };
  // Without this nginx would fork into the background and its first process would exit, so pid_
  // would no longer name the server that Stop() has to end.
  line("daemon off;");
  line("master_process off;");
  line("pid " + folder + "/nginx.pid;");
  line("error_log " + folder + "/error.log;");
  // As root nginx would serve as "nobody", who may not read a test's folders.
  if (::geteuid() == 0) line("user root;");
  line("events { worker_connections 1024; }");  // a caching proxy holds two per client
  line("http {");
  line("  access_log " + folder + "/access.log;");
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    line(std::string("  ") + kind + "_temp_path " + folder + "/" + kind + ";");
  }
  // As Debian's nginx.conf has it.
  line("  include /etc/nginx/mime.types;");
  line("  default_type application/octet-stream;");
  const std::string listen = "listen 127.0.0.1:" + std::to_string(port) + ";";
  // A site block with text takes the place of the generated server, and root and directives are
  // then not used. Its http directives come first because the block may refer to them.
  if (!site_block.empty()) {
    if (!site.http_directives.empty()) line(site.http_directives);
    line(std::regex_replace(site_block, std::regex(R"(listen\s+[^;]*;)"), listen,
                            std::regex_constants::format_first_only));
  } else {
    line("  server {");
    line("    " + listen);
    line("    root " + root + ";");
    if (!directives.empty()) line("    " + directives);
    line("  }");
  }
  line("}");
  return config;
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& directives) {
  // Checked up front so that a missing program gives this message; otherwise execv() would fail in
  // the child on every attempt, with no error log to explain it.
  if (::access(kNginx, X_OK) != 0) {
    throw std::runtime_error(std::string(kNginx) + " is missing: scripts/setup installs nginx-light");
  }
  // Start() overwrites this on each failed attempt, so the exception carries the text of the last
  // one.
  std::string why;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (Start(root, directives, SiteBlock{}, why)) return;
  }
  throw std::runtime_error("nginx did not start: " + why);
}

NginxServer::NginxServer(const SiteBlock& site) {
  if (::access(kNginx, X_OK) != 0) {
    throw std::runtime_error(std::string(kNginx) + " is missing: scripts/setup installs nginx-light");
  }
  std::string why;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (Start({}, {}, site, why)) return;
  }
  throw std::runtime_error("nginx did not start: " + why);
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::AccessLogText() const { return test_support::ReadFile(folder_ / "access.log"); }

std::string NginxServer::AccessLog() const {
  // The default log format: ... "GET /path HTTP/1.1" ...; the request lines.
  std::string requests;
  const std::string log = test_support::ReadFile(folder_ / "access.log");
  // For a log line such as ... "GET /a HTTP/1.1" 200 5 "-" "agent", the first quote and the
  // following " HTTP/" enclose "GET /a". The search then moves to the line's end, so the quoted
  // referrer and agent are not taken for requests. An empty log gives an empty string.
  for (std::size_t at = 0; (at = log.find('"', at)) != std::string::npos;) {
    const std::size_t end = log.find(" HTTP/", at);
    if (end == std::string::npos) break;
    requests += log.substr(at + 1, end - at - 1) + "\n";
    at = log.find('\n', end);
    if (at == std::string::npos) break;
  }
  return requests;
}

bool NginxServer::Start(const std::string& root, const std::string& directives, const SiteBlock& site,
                        std::string& why) {
  port_ = FreePort();
  const std::string config_path = folder_ / "nginx.conf";
  // nginx resolves a relative root against its -p prefix, which is the temporary folder here, so
  // the path is made absolute first. An empty root, as passed along with a site block, stays
  // empty.
  const std::string served = root.empty() ? root : std::filesystem::absolute(root).string();
  test_support::WriteFile(config_path, Config(folder_.path(), served, port_, directives, site));
  // Drops what an earlier attempt wrote, so that "why" describes this attempt alone.
  std::filesystem::remove(folder_ / "error.log");

  const std::string error_log = folder_ / "error.log";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // nginx must not outlive a test process that dies.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* argv[] = {
        kNginx, "-p", folder_.path().c_str(), "-c", config_path.c_str(), "-e", error_log.c_str(), nullptr};
    ::execv(kNginx, const_cast<char* const*>(argv));
    ::_exit(127);
  }

  // Each round tries the port first and then checks whether the child has exited, so a failed
  // start is noticed within about 10 ms and does not use up the whole deadline.
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers(port_)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid() has reaped the child, so its number may be reused by another process; clearing
      // pid_ keeps Stop() from signalling that one.
      pid_ = -1;
      why = test_support::ReadFile(error_log);
      return false;  // e.g. the port was taken meanwhile: try another
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A destructor does not run when its constructor throws, so the child has to be ended here,
  // before the exception leaves.
  Stop();
  throw std::runtime_error("nginx does not answer on port " + std::to_string(port_) + ": " +
                           test_support::ReadFile(error_log));
}

// Does nothing when no child is left, so it may be called again. On return the child has been
// reaped and pid_ is -1.
void NginxServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);  // fast shutdown
  const auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
  int status = 0;
  // With WNOHANG, 0 means the child is still running; its pid or an error ends the loop. After ten
  // seconds SIGKILL follows, and the blocking wait then collects the child.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace test_support
