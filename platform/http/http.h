// HTTP client sessions on libcurl.
//
// Implements: what the patch client expects of its internet library: a
// session with an agent text that reuses its connection from one request to
// the next; opening an address (http or https only) up to its response
// headers, with failures sorted into the categories the retry rules know;
// asking for the rest of a body from an offset (Range, If-Range) and reading
// the answer's headers;
// asking how many body bytes are ready and reading at most a given number;
// closing. Proxies come from the environment (http_proxy, https_proxy,
// ALL_PROXY, no_proxy) as libcurl reads them; TLS peers are verified against
// the system's CAs or a CA file given in Options. Redirects are followed.
// Every request is bounded in time (Options) and its answer headers in size
// (256 KiB). Each request that reaches a server is one request of the caller:
// libcurl's silent second try of a request whose reused connection was
// closed or reset before any answer is refused and reported as a reset.
// A session may hold several open requests, each on a connection of its own
// (set_open_limit): a request can be sent ahead of time (start_url) and its
// answer waited for later, and reading one request moves the others on too.
//
// Does not implement: caching, cookies, authentication, uploads, requests
// that move on while nobody reads or waits, calls from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::http {

// Failure categories, numbered like the WinINet errors they stand for.
enum class Error : int {
  kNone = 0,
  kTimeout = 12002,          // no connection or no data within the time-out
  kExtendedError = 12003,    // the server answered with an error status (not 404/410)
  kInvalidUrl = 12005,       // not an http or https address
  kItemNotFound = 12028,     // the server answered 404 or 410
  kConnectionReset = 12031,  // reset by the peer, or closed before any answer
  kOther = 12999,            // anything else (refused, name not found, TLS, ...)
};

struct Failure {
  Error error = Error::kNone;
  std::string detail;  // what went wrong, for diagnostics
  // The same in a few words for users: "HTTP 404 Not Found", "connection
  // refused", "host not found", "TLS: " and libcurl's text, "timed out".
  std::string cause;
};

// Time bounds of a request; each one that runs out fails it with kTimeout.
struct Options {
  int connect_timeout_ms = 30000;
  // No byte arrives for this long.
  int idle_timeout_ms = 30000;
  // The final answer's headers are not complete this long after the request
  // began, redirects included: a server that trickles its headers.
  int header_timeout_ms = 30000;
  // The body arrives slower than LOW_SPEED_BYTES_PER_SECOND on average over
  // LOW_SPEED_WINDOW_MS of waiting for it: a server that trickles its body.
  int low_speed_bytes_per_second = 1024;
  int low_speed_window_ms = 30000;
  // PEM file of the CAs to trust instead of the system's; empty: the system's.
  std::string ca_file;
  // For tests and fuzzing only: when not empty, every connection of the
  // session, to whatever host and port an address or a redirect names, goes
  // to the abstract Unix socket of this name, and no name is looked up.
  std::string test_socket;

  // The longest of the time bounds.
  int longest_wait_ms() const;

  // Defaults, with ca_file from QUORVANEL_CA_FILE when that is set. For
  // tests only: QUORVANEL_TEST_HTTP_TIMEOUT_MS (1 to 600000) sets the
  // connect, idle, header and low-speed bounds to that many milliseconds.
  static Options FromEnvironment();
};

struct OpenFlags {
  bool reload = false;      // ask caches on the way for a fresh copy
  bool any_status = false;  // an error status is an answer, not a failure
  // More than 0: no time bound of this request is longer (what is left of a
  // caller's own budget).
  int time_limit_ms = 0;
  // More than 0: ask only for the bytes from this offset on ("Range:
  // bytes=N-"). The answer says what came: 206 and a Content-Range header,
  // or 200 and the whole body.
  std::int64_t range_from = 0;
  // With range_from: sent as "If-Range", the validator (an ETag or an HTTP
  // date) the first bytes came with, so that a changed file comes whole. A
  // validator holding control characters fails the open.
  std::string if_range = {};
};

class Request;

class Session {
 public:
  // Null (and FAILURE set) when libcurl cannot set up a session.
  static std::unique_ptr<Session> open(std::string_view agent, const Options& options,
                                       Failure* failure = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends the request for URL and waits for the final response headers.
  // Unless FLAGS.any_status, a status of 400 or more fails the open (404 and
  // 410 as kItemNotFound, others as kExtendedError). Null on failure, with
  // FAILURE filled. With the open limit reached, close a request before
  // opening the next one; close every request before the session ends.
  std::unique_ptr<Request> open_url(std::string_view url, OpenFlags flags, Failure* failure);
  // The same without waiting: the request goes out while the session's other
  // requests are read or waited for, and Request::wait_for_answer waits for
  // its answer. Null only when URL is no address or the open limit is
  // reached (FAILURE says which).
  std::unique_ptr<Request> start_url(std::string_view url, OpenFlags flags, Failure* failure);
  // How many requests may be open at once (1 unless set).
  void set_open_limit(int count);

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Request {
 public:
  ~Request();  // closes the request
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // A number for log lines, unique within the session, never 0.
  std::uint32_t id() const;
  // For a request from start_url: waits for its final response headers as
  // open_url does, the time bounds counted from this call when they have
  // not arrived yet. False with FAILURE filled when open_url would fail;
  // then only closing is left.
  bool wait_for_answer(Failure* failure);
  // The final HTTP status.
  long status() const;
  // The body length the final answer announces; -1 when it announces none.
  std::int64_t content_length() const;
  // The value of the final answer's header NAME (letter case ignored; the
  // first one of that name), without the blanks around it; empty when the
  // answer has none.
  std::string header(std::string_view name) const;

  // Waits until WANTED body bytes are ready or the body has ended, then gives
  // how many are ready (0: the body is complete). False on a failure: reset,
  // time-out, or a body that ended before its announced length.
  bool bytes_available(std::size_t* count, std::size_t wanted = 1);
  // Reads at most SIZE bytes into BUFFER, waiting for the first one; *READ 0
  // means the body is complete. False on a failure as above.
  bool read(void* buffer, std::size_t size, std::size_t* read);
  // The failure of the last call that returned false.
  const Failure& failure() const;

  struct Impl;

 private:
  friend class Session;
  explicit Request(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
