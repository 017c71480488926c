// Fuzzes what a server answers: the input is the whole byte stream of every
// connection a request makes (status lines, headers, redirects, chunked,
// counted or close-delimited bodies). A replay server inside the harness
// accepts each connection on an abstract Unix socket, sends the input, and
// closes its sending side, so a request never waits for more; every address
// and every redirect target is sent to it (Options::test_socket). A request
// must end with a body no longer than the input or with a failure of a
// known category.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/unique_fd.h"
#include "platform/http/http.h"

namespace {

using platform::http::Error;

// Sends the answer of the moment to every connection.
class ReplayServer {
 public:
  ReplayServer() : name_("quorvanel-http-fuzz-" + std::to_string(::getpid())) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name_.copy(address.sun_path + 1, sizeof address.sun_path - 2);  // abstract: a NUL, then the name
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
      std::abort();
    }
    std::thread([this] { Serve(); }).detach();  // lives as long as the fuzzing process
  }

  const std::string& name() const { return name_; }

  void SetAnswer(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_.assign(reinterpret_cast<const char*>(data), size);
  }

 private:
  void Serve() {
    std::vector<platform::files::UniqueFd> open;  // connections whose requests may still arrive
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string answer;
      {
        std::lock_guard<std::mutex> guard(lock_);
        answer = answer_;
      }
      for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      open.emplace_back(fd);
      // The client closes first; older connections can go.
      while (open.size() > 16) open.erase(open.begin());
    }
  }

  std::string name_;
  int listen_fd_ = -1;
  std::mutex lock_;
  std::string answer_;
};

bool KnownError(Error error) {
  switch (error) {
    case Error::kNone:
    case Error::kTimeout:
    case Error::kExtendedError:
    case Error::kInvalidUrl:
    case Error::kItemNotFound:
    case Error::kConnectionReset:
    case Error::kOther:
      return true;
  }
  return false;
}

// Reads the body asking for pieces of the sizes SIZES suggests; false on a
// failure.
bool ReadBody(platform::http::Request& request, std::size_t limit, std::uint8_t sizes) {
  std::vector<char> block(16384);
  std::size_t total = 0;
  for (int round = 0;; ++round) {
    const std::size_t wanted = 1 + ((sizes >> (round % 8)) & 1) * 10239;
    std::size_t ready = 0;
    if (!request.bytes_available(&ready, wanted)) return false;
    std::size_t got = 0;
    if (!request.read(block.data(), block.size(), &got)) return false;
    if (got == 0) return true;
    total += got;
    if (total > limit) std::abort();  // bytes from nowhere
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ReplayServer* server = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      ::unsetenv(name);
    }
    return new ReplayServer;
  }();
  server->SetAnswer(data, size);

  platform::http::Options options;
  options.connect_timeout_ms = options.idle_timeout_ms = 2000;
  options.header_timeout_ms = options.low_speed_window_ms = 2000;
  options.test_socket = server->name();
  auto session = platform::http::Session::open("fuzz", options);
  if (!session) std::abort();
  const std::uint8_t sizes = size > 0 ? data[size - 1] : 0;
  for (const bool any_status : {false, true}) {
    platform::http::Failure failure;
    auto request =
        session->open_url("http://patch.example/version/version", {.any_status = any_status}, &failure);
    if (!KnownError(failure.error)) std::abort();
    if (!request) continue;
    (void)request->status();
    (void)request->content_length();
    // Header values come from the input: never longer than it.
    for (const char* name : {"ETag", "Last-Modified", "Content-Range", "etag"}) {
      if (request->header(name).size() > size) std::abort();
    }
    if (!ReadBody(*request, size, sizes) && !KnownError(request->failure().error)) std::abort();
  }
  return 0;
}
