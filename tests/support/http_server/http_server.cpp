// Test HTTP servers: HttpServer on cpp-httplib, RawHttpServer on sockets.
#include "tests/support/http_server/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <set>
#include <sstream>
#include <stdexcept>

namespace test_support {
namespace {

std::string LoopbackUrl(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The whole file in one read (trees hold files of many megabytes); false for
// a missing file, a folder or a failed read, which the server answers with 404.
bool ReadServedFile(const std::string& path, std::string* content) {
  // A folder is no file: 404, as static servers answer for a folder without
  // an index.
  std::error_code error;
  // The overload with an error code reports a missing path as false instead of throwing inside a
  // request handler.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  // Opening at the end makes tellg() the file's size, so the string is sized once and filled by a
  // single read. An empty file passes every step and counts as served, with no bytes.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  content->resize(static_cast<std::size_t>(size));
  in.seekg(0);
  // A read that comes up short, as when the file shrank after it was measured, sets the stream's
  // fail bit and so returns false.
  return static_cast<bool>(in.read(content->data(), size));
}

// False when the peer is gone.
bool SendAll(int fd, const char* data, std::size_t size) {
  // send() may take only part of the data, so the loop moves on by what was taken. MSG_NOSIGNAL
  // turns a write to a closed connection into an error return; without it SIGPIPE could end the
  // whole test process. The call blocks while a peer does not read; SendWhileRunning is the
  // variant that notices a stop.
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The connection's close (when Serve ends) sends RST instead of FIN.
void ResetOnClose(int fd) {
  linger hard{1, 0};  // a close with linger 0 sends RST
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// Status codes outside this list get a placeholder word: 206 is sent as "HTTP/1.1 206 Status".
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// ---- HttpServer ------------------------------------------------------------

struct HttpServer::Impl {
  // Holds either a plain server or an SSLServer; after construction both are driven through the
  // base class.
  std::unique_ptr<httplib::Server> owned;
  std::thread thread;
  // Set by the listening thread as its last act, so Start() can tell a listener that failed from
  // one that is still coming up.
  std::atomic<bool> listen_ended{false};
  std::string folder;
  // Guards the maps, the port set and the two settings below. It is never held during a delay, so
  // tests can read counters while a handler sleeps.
  mutable std::mutex lock;
  std::map<std::string, Reply> replies;
  std::map<std::string, std::size_t> generated;
  std::map<std::string, int> requests;
  std::map<std::string, httplib::Headers> last_headers;
  std::map<std::string, int> range_requests;
  std::map<std::string, std::int64_t> bytes_sent;
  bool ranges = true;
  int pace_ms = 0;
  std::set<int> client_ports;
  // Points at the counter in the owning HttpServer. Start() sets it before the first request can
  // arrive, because Handle() writes through it unchecked.
  std::atomic<int>* connections = nullptr;
  // Separate from the lock above: sleeping and held handlers wait on this one, and the condition
  // variable covers both a stop and a release.
  std::mutex stop_lock;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::set<std::string> held;  // under stop_lock

  // Each byte depends on its position alone, so a test can check any offset without keeping a
  // copy, and the reply is never whole in memory. The provider captures nothing, which matters
  // because it runs after Handle() has returned. For size 300000 the last byte is 299999 % 251 =
  // 54.
  static void Generate(std::size_t size, httplib::Response& response) {
    response.set_content_provider(
        size, "application/octet-stream",
        [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char piece[65536];
          const std::size_t n = std::min(length, sizeof piece);
          for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>((offset + i) % 251);
          return sink.write(piece, n);
        });
  }

  // True when the full time passed, false when a stop cut it short. Callers give up the reply on
  // false.
  bool Sleep(int ms) {
    std::unique_lock<std::mutex> guard(stop_lock);
    return !stop_cv.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // False when the server stops first.
  bool WaitUntilReleased(const std::string& path) {
    std::unique_lock<std::mutex> guard(stop_lock);
    stop_cv.wait(guard, [&] { return stopping || !held.contains(path); });
    return !stopping;
  }

  // A folder's file, whole or from a range's start, in paced pieces that are
  // counted as they go.
  void ServeFile(const httplib::Request& request, httplib::Response& response,
                 std::shared_ptr<const std::string> content) {
    // Made from the content's hash and length, so a file rewritten between two requests gets
    // another tag, and a resume with the old tag in If-Range is answered with the whole new file.
    const std::string etag = "\"" + std::to_string(std::hash<std::string>()(*content)) + "-" +
                             std::to_string(content->size()) + "\"";
    // cpp-httplib would cut the body to the request's ranges itself, even
    // under a status of 200: this server decides. (The request object is
    // the server's own, not a constant.)
    const_cast<httplib::Request&>(request).ranges.clear();
    std::size_t from = 0;
    const std::string range = request.get_header_value("Range");
    const std::string if_range = request.get_header_value("If-Range");
    {
      std::lock_guard<std::mutex> guard(lock);
      // Counted before the decision below, so a range that is refused or ignored still shows up in
      // range_requests().
      if (!range.empty()) ++range_requests[request.path];
      // Only the open-ended form "bytes=N-" is honoured. A closed range, a suffix range, or an
      // If-Range that names another version leaves the start at 0 and gets the whole file.
      if (ranges && range.starts_with("bytes=") && range.ends_with("-") && (if_range.empty() || if_range == etag)) {
        from = std::strtoull(range.c_str() + 6, nullptr, 10);
      }
    }
    // A start at or past the end falls back to the whole file with status 200, not 416. It also
    // keeps the subtraction of the start from the size below from wrapping around.
    if (from >= content->size()) from = 0;
    response.status = from > 0 ? 206 : 200;
    response.set_header("ETag", etag);
    // For a file of 1000 bytes and "bytes=400-" this says "bytes 400-999/1000", and the provider
    // below announces 600 bytes.
    if (from > 0) {
      response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(content->size() - 1) + "/" +
                                               std::to_string(content->size()));
    }
    if (content->empty()) {
      // A provider of no bytes leaves cpp-httplib waiting for them.
      response.set_content("", "application/octet-stream");
      return;
    }
    const std::string path = request.path;
    // The provider runs after this function has returned, so it shares ownership of the content
    // and holds its own copy of the path; a reference to the request or to a local would dangle.
    response.set_content_provider(
        content->size() - from, "application/octet-stream",
        [this, content, from, path](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // cpp-httplib calls again with a larger offset until the whole length is written, so
          // capping a piece at 256 KiB is what gives pacing and counting their steps.
          const std::size_t n = std::min<std::size_t>(length, 256 * 1024);
          // The offset counts from the start of this reply, not of the file, so the range's start
          // is added. Bytes are counted only after the write succeeded.
          if (!sink.write(content->data() + from + offset, n)) return false;
          int pace = 0;
          {
            std::lock_guard<std::mutex> guard(lock);
            bytes_sent[path] += static_cast<std::int64_t>(n);
            pace = pace_ms;
          }
          // The pause comes after the lock is released, and a false result on stopping makes
          // cpp-httplib abandon the reply, so a slow download cannot hold up Stop().
          return pace == 0 || Sleep(pace);
        });
  }

  // Runs on cpp-httplib's worker threads, several at once. A path is looked up among generated
  // replies first, then fixed replies, then files in the folder. Counters go up on arrival, before
  // a hold or a delay, so a test can wait for requests() to rise and know that the handler is
  // busy.
  void Handle(const httplib::Request& request, httplib::Response& response) {
    Reply reply;
    bool fixed = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      ++requests[request.path];
      last_headers[request.path] = request.headers;
      // Every connection of a client comes from a port of its own.
      if (client_ports.insert(request.remote_port).second) ++*connections;
      auto it = replies.find(request.path);
      if (it != replies.end()) {
        // Copied, so the lock can be dropped before the delay and a later set_reply() affects only
        // requests that come after it.
        reply = it->second;
        fixed = true;
      }
      // A generated path returns from here, so Hold(), a fixed reply's delay and the pace do not
      // apply to it.
      auto big = generated.find(request.path);
      if (big != generated.end()) {
        Generate(big->second, response);
        return;
      }
    }
    if (!WaitUntilReleased(request.path)) return;
    if (!fixed) {
      auto content = std::make_shared<std::string>();
      // Two dots anywhere in the path count as a missing file, so "/../x" does not climb out of
      // the folder; a name such as "a..b" is refused as well.
      const bool safe = request.path.find("..") == std::string::npos;
      if (!folder.empty() && safe && ReadServedFile(folder + request.path, content.get())) {
        ServeFile(request, response, std::move(content));
        return;
      }
      reply.status = 404;
      reply.body = "not found";
      reply.content_type = "text/plain";
    }
    // The delay is taken before any part of the response is filled in.
    if (reply.delay_ms > 0 && !Sleep(reply.delay_ms)) return;
    response.status = reply.status;
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    response.set_content(reply.body, reply.content_type.c_str());
  }
};

TestCertificate MakeTestCertificate(const std::string& folder) {
  TestCertificate certificate{folder + "/test-cert.pem", folder + "/test-key.pem"};
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" + certificate.key_file +
      "' -out '" + certificate.cert_file + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("cannot make a test certificate with the openssl command");
  }
  return certificate;
}

HttpServer::HttpServer(std::string folder) : impl_(std::make_unique<Impl>()) {
  impl_->folder = std::move(folder);
  impl_->owned = std::make_unique<httplib::Server>();
  Start();
}

HttpServer::HttpServer(std::string folder, const TestCertificate& certificate)
    : impl_(std::make_unique<Impl>()), tls_(true) {
  impl_->folder = std::move(folder);
  impl_->owned = std::make_unique<httplib::SSLServer>(certificate.cert_file.c_str(),
                                                      certificate.key_file.c_str());
  // False when the certificate or key could not be loaded. Checked before Start(), so no thread
  // exists yet when this throws.
  if (!impl_->owned->is_valid()) throw std::runtime_error("test HTTPS server: bad certificate");
  Start();
}

// Returns only once the server is running, so a test may use url() straight after construction.
// The port is bound on the calling thread, which makes port_ known before the listener starts.
void HttpServer::Start() {
  httplib::Server& server = *impl_->owned;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(2);
  server.set_keep_alive_max_count(100000);  // the default closes after 5 requests
  impl_->connections = &connections_;
  server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    impl_->Handle(request, response);
  });
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test HTTP server: cannot bind 127.0.0.1");
  impl_->thread = std::thread([this] {
    impl_->owned->listen_after_bind();
    impl_->listen_ended = true;
  });
  // A listener that ends before it ever ran would leave this wait forever.
  while (!server.is_running()) {
    if (impl_->listen_ended) {
      // A constructor that throws does not run the destructor, and destroying a std::thread that
      // is still joinable ends the process, so the thread is joined first.
      impl_->thread.join();
      throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Stop() {
  // Makes a second call do nothing, such as the destructor's after an explicit Stop().
  if (!impl_->thread.joinable()) return;
  {
    // The flag is changed under the waiters' mutex; otherwise a handler that had just tested it
    // could go to sleep after the notification and miss it. Waking the handlers must come before
    // the join, which waits for them to finish.
    std::lock_guard<std::mutex> guard(impl_->stop_lock);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->owned->stop();
  impl_->thread.join();
}

std::string HttpServer::url(const std::string& path) const {
  const std::string url = LoopbackUrl(port_, path);
  return tls_ ? "https" + url.substr(4) : url;
}

void HttpServer::set_reply(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->replies[path] = std::move(reply);
}

// Requests for PATH are counted but not answered until Release() or Stop(). Holding does not touch
// a reply that is already past the wait.
void HttpServer::Hold(const std::string& path) {
  std::lock_guard<std::mutex> guard(impl_->stop_lock);
  impl_->held.insert(path);
}

void HttpServer::Release(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(impl_->stop_lock);
    impl_->held.erase(path);
  }
  impl_->stop_cv.notify_all();
}

// Takes precedence over a fixed reply for the same path.
void HttpServer::set_generated_reply(const std::string& path, std::size_t size) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->generated[path] = size;
}

int HttpServer::requests(const std::string& path) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  auto it = impl_->requests.find(path);
  return it == impl_->requests.end() ? 0 : it->second;
}

// Empty both for a path that was never requested and for a header the last request lacked. The
// name is matched without regard to case, as cpp-httplib's header map does.
std::string HttpServer::last_header(const std::string& path, const std::string& name) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  auto it = impl_->last_headers.find(path);
  if (it == impl_->last_headers.end()) return {};
  auto header = it->second.find(name);
  return header == it->second.end() ? std::string() : header->second;
}

// With false, a request for a range gets the whole file with status 200, like a server that cannot
// resume.
void HttpServer::set_ranges(bool honoured) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->ranges = honoured;
}

// Read anew for each piece, so it also changes transfers already under way. At 100 ms, a file of 1
// MiB goes out in four pieces and takes at least 400 ms.
void HttpServer::set_pace(int ms_per_piece) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->pace_ms = ms_per_piece;
}

// Sums the body bytes of folder files over all requests for PATH; fixed and generated replies are
// not included.
std::int64_t HttpServer::bytes_sent(const std::string& path) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  auto it = impl_->bytes_sent.find(path);
  return it == impl_->bytes_sent.end() ? 0 : it->second;
}

int HttpServer::range_requests(const std::string& path) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  auto it = impl_->range_requests.find(path);
  return it == impl_->range_requests.end() ? 0 : it->second;
}

// ---- RawHttpServer ---------------------------------------------------------

RawHttpServer::RawHttpServer() {
  listen_fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0 here, so the kernel picks a free one at bind and getsockname() reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int wake[2] = {-1, -1};
  if (!listen_fd_ || ::bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listen_fd_.get(), 64) != 0 ||
      ::getsockname(listen_fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake, O_CLOEXEC) != 0) {
    throw std::runtime_error("raw test HTTP server: cannot listen on 127.0.0.1");
  }
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  port_ = ntohs(address.sin_port);
  // Started last, because the loop uses the listening socket and the pipe at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() { Stop(); }

// The acceptor is joined before the handlers are collected, so none can be added afterwards. A
// second caller returns at once, without waiting for the first to finish.
void RawHttpServer::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  const char byte = 0;
  if (::write(wake_write_.get(), &byte, 1) < 0) {
    // The accept loop also ends on its poll time-out.
  }
  acceptor_.join();
  std::vector<std::thread> handlers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Moved out so the joins happen without the lock: handlers take it in Wait() and NextStep(),
    // and joining them while holding it would deadlock.
    handlers.swap(handlers_);
  }
  for (std::thread& handler : handlers) handler.join();
}

std::string RawHttpServer::url(const std::string& path) const { return LoopbackUrl(port_, path); }

// The count of requests is not reset. If PATH was already requested three times, the next request
// takes index 3 of the new steps, or the last one when there are fewer.
void RawHttpServer::set_script(const std::string& path, std::vector<Step> steps) {
  std::lock_guard<std::mutex> guard(lock_);
  scripts_[path] = std::move(steps);
}

int RawHttpServer::requests(const std::string& path) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

int RawHttpServer::connections() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}

// Wait(0) does not sleep; it serves throughout as the test for whether the server is still
// running.
bool RawHttpServer::Wait(int ms) {
  std::unique_lock<std::mutex> guard(lock_);
  return !stopping_cv_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void RawHttpServer::AcceptLoop() {
  for (;;) {
    // Built anew each round, so revents is zero when poll fails and the loop simply tries again.
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    ::poll(fds, 2, 200);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<std::mutex> guard(lock_);
    ++connections_;
    handlers_.emplace_back([this, fd] { Serve(fd); });
  }
}

RawHttpServer::Step RawHttpServer::NextStep(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  // Requests without a script are counted too. With two steps, the third request has index 2, and
  // min(2, 1) picks the last step again. The empty script is handled first because size() - 1
  // would wrap around. The step is returned as a copy, so set_script() may replace the list while
  // it is being served.
  const int index = requests_[path]++;
  auto it = scripts_.find(path);
  if (it == scripts_.end() || it->second.empty()) {
    Step missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
  }
  const std::vector<Step>& steps = it->second;
  return steps[std::min<std::size_t>(static_cast<std::size_t>(index), steps.size() - 1)];
}

void RawHttpServer::Serve(int fd) {
  // Owns the socket for the whole conversation. Returning closes it, and that close is what sends
  // the reset prepared by ResetOnClose().
  const platform::files::UniqueFd connection(fd);
  std::string pending;
  while (ServeOne(fd, pending)) {
  }
}

// Serves one request. True means the connection stays open for another, with bytes already read
// past this one left in PENDING.
bool RawHttpServer::ServeOne(int fd, std::string& pending) {
  // Read the request head; the path is the second word of its first line.
  std::string head = std::move(pending);
  pending.clear();
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd pfd{fd, POLLIN, 0};
    // Waiting in slices of 100 ms lets an idle keep-alive connection notice a stop.
    if (::poll(&pfd, 1, 100) == 0) {
      if (!Wait(0)) break;
      continue;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t head_end = head.find("\r\n\r\n");
  const std::size_t first = head.find(' ');
  // Without a first space this is npos as well, so the check below covers both.
  const std::size_t second = first == std::string::npos ? first : head.find(' ', first + 1);
  if (head_end == std::string::npos || second == std::string::npos) {
    return false;
  }
  pending = head.substr(head_end + 4);  // the start of a pipelined next request
  // "GET /x?q=1 HTTP/1.1" gives "/x?q=1" and then "/x", so scripts and counters ignore the query.
  std::string path = head.substr(first + 1, second - first - 1);
  path = path.substr(0, path.find('?'));
  const Step step = NextStep(path);

  if (step.delay_ms > 0 && !Wait(step.delay_ms)) {
    return false;
  }
  switch (step.fault) {
    case Fault::kResetBeforeAnswer:
      ResetOnClose(fd);
      return false;
    case Fault::kCloseBeforeAnswer:
      return false;
    case Fault::kSilent:
      // Lasts until the server stops; the client hanging up does not end it.
      while (Wait(50)) {
      }
      return false;
    case Fault::kEndless:
      ServeEndless(fd, step.chunked);
      return false;
    case Fault::kTrickleHeaders:
      // The start leaves the X-Slow value open, so the trickled bytes lengthen a header that never
      // ends.
      Trickle(fd, "HTTP/1.1 200 OK\r\nX-Slow: ", step.trickle_ms, 'h');
      return false;
    case Fault::kEndlessHeaders: {
      std::string lines = "HTTP/1.1 200 OK\r\n";
      while (lines.size() < 65536) lines += "X-Pad: 0123456789abcdef\r\n";
      if (SendWhileRunning(fd, lines.data(), lines.size())) {
        // "HTTP/1.1 200 OK" has 15 characters and its line end 2. The status line may appear only
        // once, so the repeated block starts after it.
        lines = lines.substr(17);  // without the status line
        while (SendWhileRunning(fd, lines.data(), lines.size())) {
        }
      }
      return false;
    }
    default:
      break;
  }
  if (step.fault == Fault::kTrickleBody) {
    // No length: the body ends when the connection does.
    Trickle(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n",
            step.trickle_ms, 'b');
    return false;
  }
  // For the over-send the header names a length other than the body's: 5 announced with a body of
  // 8 leaves 3 bytes the client did not expect.
  const std::size_t announced = step.fault == Fault::kOverSend ? step.announced : step.body.size();
  // Faults force a closing connection with a plain length, whatever the step asks for, since their
  // effect depends on where the connection ends.
  const bool keep_alive = step.keep_alive && step.fault == Fault::kNone;
  const bool chunked = step.chunked && step.fault == Fault::kNone;
  const std::string length =
      chunked ? "\r\nTransfer-Encoding: chunked" : "\r\nContent-Length: " + std::to_string(announced);
  const std::string headers = "HTTP/1.1 " + std::to_string(step.status) + " " + Reason(step.status) +
                              "\r\nContent-Type: application/octet-stream" + length +
                              (keep_alive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
  SendAll(fd, headers.data(), headers.size());
  if (step.body_delay_ms > 0 && !Wait(step.body_delay_ms)) {
    return false;
  }
  const bool cut = step.fault == Fault::kResetMidBody || step.fault == Fault::kCloseMidBody;
  // The header still names the full length: a body of 100 with a cut at 40 announces 100 and sends
  // 40. The minimum keeps a cut beyond the body within its bytes.
  const std::size_t sent = cut ? std::min(step.cut_at, step.body.size()) : step.body.size();
  if (chunked) {
    char size_line[32];
    // Chunk sizes are hexadecimal. The body "first" goes out as a chunk of size 5, followed by the
    // zero chunk that ends the body.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", step.body.size());
    const std::string framed = size_line + step.body + "\r\n0\r\n\r\n";
    SendAll(fd, framed.data(), framed.size());
  } else {
    SendAll(fd, step.body.data(), sent);
  }
  if (keep_alive) return true;
  if (step.fault == Fault::kResetMidBody) {
    // Give the client the bytes before the reset arrives.
    Wait(50);
    ResetOnClose(fd);
    return false;
  }
  ::shutdown(fd, SHUT_WR);
  // Drain until the client closes, so the close is orderly.
  pollfd pfd{fd, POLLIN, 0};
  // Closing a socket with unread input would send a reset, which can destroy the end of the answer
  // before the client has read it. A poll that times out leaves revents at zero, so recv() is only
  // called when it will not block.
  while (::poll(&pfd, 1, 100) >= 0) {
    if (pfd.revents != 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    if (!Wait(0)) break;
  }
  return false;
}

void RawHttpServer::ServeEndless(int fd, bool chunked) {
  const std::string headers = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n") +
                              (chunked ? "Transfer-Encoding: chunked\r\n" : "") + "Connection: close\r\n\r\n";
  SendAll(fd, headers.data(), headers.size());
  // One chunk of 65536 bytes has the size line "10000" in hexadecimal. The terminating zero chunk
  // is never sent, so a chunked body has no end either.
  const std::string piece(65536, 'e');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
  // Until the client goes away (a send fails) or the server stops.
  for (;;) {
    if (chunked && !SendWhileRunning(fd, size_line, std::strlen(size_line))) break;
    if (!SendWhileRunning(fd, piece.data(), piece.size())) break;
    if (chunked && !SendWhileRunning(fd, "\r\n", 2)) break;
  }
}

// Like SendAll, but it never blocks for long: a client that stops reading fills the socket buffer,
// and the loop then checks every 50 ms whether the server is stopping. False means a stop or a
// lost client.
bool RawHttpServer::SendWhileRunning(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, 50) <= 0 || (pfd.revents & POLLOUT) == 0) {
      if (!Wait(0) || (pfd.revents & (POLLERR | POLLHUP)) != 0) return false;
      continue;
    }
    // Writable means only that there is some room. MSG_DONTWAIT makes send() take what fits
    // instead of blocking for the rest.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void RawHttpServer::Trickle(int fd, const std::string& start, int interval_ms, char byte) {
  if (!SendWhileRunning(fd, start.data(), start.size())) {
    return;
  }
  // Waits before each byte, so the interval also separates the start from the first one.
  while (Wait(interval_ms)) {
    if (!SendWhileRunning(fd, &byte, 1)) break;
  }
}

// ---- TunnelProxy -----------------------------------------------------------

namespace {

// Binds to port 0 and reports the port the kernel chose. On a throw the owner object closes the
// socket.
platform::files::UniqueFd ListenOnLoopback(int* port) {
  platform::files::UniqueFd listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = listening.get();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test proxy: cannot listen on 127.0.0.1");
  }
  *port = ntohs(address.sin_port);
  return listening;
}

}  // namespace

TunnelProxy::TunnelProxy() {
  listen_fd_ = ListenOnLoopback(&port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TunnelProxy::~TunnelProxy() { Stop(); }

std::string TunnelProxy::url() const { return LoopbackUrl(port_, ""); }

// The acceptor goes first because it takes the lock to add relays. Relay() does not take the lock,
// so joining the relays while holding it cannot deadlock.
void TunnelProxy::Stop() {
  if (stopping_.exchange(true)) return;
  acceptor_.join();
  std::lock_guard<std::mutex> guard(lock_);
  for (std::thread& relay : relays_) relay.join();
}

void TunnelProxy::AcceptLoop() {
  while (!stopping_) {
    pollfd pfd{listen_fd_.get(), POLLIN, 0};
    // There is no wake-up pipe here; the short time-out is what lets the loop see the stop flag.
    if (::poll(&pfd, 1, 50) <= 0) continue;
    const int client = ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> guard(lock_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

// Handles one client: reads the CONNECT head, connects to the port it names, then copies bytes
// both ways until either side closes or the proxy stops.
void TunnelProxy::Relay(int client) {
  // "CONNECT 127.0.0.1:PORT HTTP/1.1" ... blank line.
  const platform::files::UniqueFd client_connection(client);
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping_) {
    pollfd pfd{client, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  int port = 0;
  if (std::sscanf(head.c_str(), "CONNECT 127.0.0.1:%d ", &port) != 1) {
    static const char refused[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    SendAll(client, refused, sizeof refused - 1);
    return;
  }
  const platform::files::UniqueFd server_connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int server = server_connection.get();
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    static const char failed[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    SendAll(client, failed, sizeof failed - 1);
    return;
  }
  // Counted before the success line is sent, so a client that has seen the 200 finds its tunnel in
  // the count.
  ++tunnels_;
  static const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  SendAll(client, established, sizeof established - 1);
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(fds, 2, 50) <= 0) continue;
    bool closed = false;
    for (int i = 0; i < 2 && !closed; ++i) {
      // A hang-up or error also sets revents, and the recv() below then reports it as the end of
      // the connection.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
      } else {
        // Index 1 - i is the other side: what the client (0) sends goes to the server (1), and the
        // reverse.
        SendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(n));
      }
    }
    if (closed) break;
  }
}

}  // namespace test_support
