// HTTP servers on 127.0.0.1 for tests of the patch client and its tools.
//
// HttpServer (cpp-httplib): a well-behaved server with keep-alive and
// TCP_NODELAY, on an ephemeral port. It serves the files of a folder (GET
// /a/b -> FOLDER/a/b) and fixed answers set per path (any status, a delay
// before answering). It counts requests per path and accepted connections,
// so tests can see retries and connection reuse.
//
// RawHttpServer (plain sockets): the faults cpp-httplib cannot make. Each
// request to a path takes the next step of that path's script (the last step
// repeats): answer normally, reset the connection before answering or in the
// middle of the body, close before answering or before the announced length,
// send more than Content-Length announces, or keep silent. One request per
// connection ("Connection: close").
//
// Both start in their constructor and stop in their destructor; stop() waits
// for handlers, a delayed or silent handler ends early when stopping.
//
//   quorvanel::testing::HttpServer server(folder);
//   server.set_reply("/version/version", {.status = 500});
//   fetch(server.url("/version/"));
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvanel::testing {

struct Reply {
  int status = 200;
  std::string body;
  int delay_ms = 0;  // before the answer is sent
  std::string content_type = "application/octet-stream";
};

// A self-signed certificate for 127.0.0.1 and localhost (openssl command),
// written into FOLDER as test-cert.pem and test-key.pem. The certificate is
// also the CA file a client trusts.
struct TestCertificate {
  std::string cert_file;
  std::string key_file;
};
TestCertificate MakeTestCertificate(const std::string& folder);

class HttpServer {
 public:
  // FOLDER empty: only the fixed replies are served, everything else is 404.
  explicit HttpServer(std::string folder = {});
  // The same over TLS with CERTIFICATE: url() then begins "https://".
  HttpServer(std::string folder, const TestCertificate& certificate);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by PATH.
  std::string url(const std::string& path = "") const;

  // Answers requests for PATH (exact, without query) with REPLY from now on.
  void set_reply(const std::string& path, Reply reply);
  // Requests answered for PATH so far, and connections accepted.
  int requests(const std::string& path) const;
  int connections() const { return connections_.load(); }

  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  void Start();

  int port_ = 0;
  bool tls_ = false;
  std::atomic<int> connections_{0};
};

class RawHttpServer {
 public:
  enum class Fault {
    kNone,               // a normal answer
    kResetBeforeAnswer,  // read the request, then reset
    kResetMidBody,       // headers and CUT_AT body bytes, then reset
    kCloseBeforeAnswer,  // read the request, then close normally
    kCloseMidBody,       // headers and CUT_AT body bytes, then close normally
    kOverSend,           // Content-Length ANNOUNCED, then the whole body
    kSilent,             // read the request, never answer
  };
  struct Step {
    Fault fault = Fault::kNone;
    int status = 200;
    std::string body;
    std::size_t cut_at = 0;     // kResetMidBody, kCloseMidBody
    std::size_t announced = 0;  // kOverSend: the Content-Length sent
    int delay_ms = 0;           // before anything is sent
  };

  RawHttpServer();
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const;

  // The I-th request for PATH gets STEPS[I]; the last step repeats. Paths
  // without a script answer 404.
  void script(const std::string& path, std::vector<Step> steps);
  int requests(const std::string& path) const;
  int connections() const;

  void stop();

 private:
  void AcceptLoop();
  void Serve(int fd);
  Step NextStep(const std::string& path);
  // Sleeps up to MS; false when stopping.
  bool Wait(int ms);

  int listen_fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // a pipe that wakes the accept loop on stop
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<std::thread> handlers_;
  std::map<std::string, std::vector<Step>> scripts_;
  std::map<std::string, int> requests_;
  int connections_ = 0;
};

}  // namespace quorvanel::testing
