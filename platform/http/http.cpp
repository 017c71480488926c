// HTTP client sessions on libcurl: one multi handle and one easy handle per
// session, so the connection cache of the multi handle carries the connection
// from one request to the next. Requests are pulled: the write callback
// buffers what arrives and pauses the transfer while the reader is behind.
#include "platform/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's receive buffer; more than one block per callback keeps the
// number of system calls low on fast links.
constexpr long kReceiveBufferSize = 100 * 1024;
// Bytes buffered ahead of the reader before the transfer is paused.
constexpr std::size_t kMaxPending = 256 * 1024;
constexpr int kMaxRedirects = 10;
// Header bytes of one request, redirects included; libcurl would keep them all.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
constexpr int kMaxTestTimeoutMs = 600000;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Fail(Failure* failure, Error error, std::string detail) {
  if (failure == nullptr) return;
  failure->error = error;
  failure->detail = std::move(detail);
}

// Only absolute http and https addresses with a host are addresses here; the
// easy interface alone would guess a scheme for a bare host name.
bool IsHttpUrl(const std::string& url, std::string* why) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    *why = "out of memory";
    return false;
  }
  bool ok = false;
  CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    *why = curl_url_strerror(rc);
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    const bool http = scheme != nullptr &&
                      (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
    ok = http && host != nullptr && host[0] != '\0';
    if (!ok) *why = "not an http or https address";
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return ok;
}

Error Classify(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Error::kTimeout;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return os_errno == ECONNRESET ? Error::kConnectionReset : Error::kOther;
    case CURLE_GOT_NOTHING:
      return Error::kConnectionReset;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error::kInvalidUrl;
    default:
      return Error::kOther;
  }
}

}  // namespace

int Options::longest_wait_ms() const {
  return std::max({connect_timeout_ms, idle_timeout_ms, header_timeout_ms, low_speed_window_ms});
}

Options Options::FromEnvironment() {
  Options options;
  if (const char* ca = std::getenv("QUORVANEL_CA_FILE"); ca != nullptr && ca[0] != '\0') {
    options.ca_file = ca;
  }
  // A test hook: short bounds, so that tests of slow servers stay short.
  if (const char* test = std::getenv("QUORVANEL_TEST_HTTP_TIMEOUT_MS"); test != nullptr) {
    char* end = nullptr;
    const long ms = std::strtol(test, &end, 10);
    if (end != test && *end == '\0' && ms >= 1 && ms <= kMaxTestTimeoutMs) {
      const int bound = static_cast<int>(ms);
      options.connect_timeout_ms = options.idle_timeout_ms = bound;
      options.header_timeout_ms = options.low_speed_window_ms = bound;
    }
  }
  return options;
}

struct Session::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string agent;
  Options options;
  bool busy = false;  // a request holds the easy handle
  std::uint32_t next_id = 1;

  ~Impl() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

struct Request::Impl {
  Session::Impl* session = nullptr;
  std::uint32_t id = 0;
  curl_slist* headers = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  // Time bounds of this request.
  std::chrono::milliseconds idle_bound{0};
  std::chrono::milliseconds header_bound{0};
  std::chrono::milliseconds low_speed_window{0};
  std::int64_t low_speed_bytes_per_second = 0;
  Clock::time_point started;

  // Filled by the callbacks.
  std::vector<char> pending;
  std::size_t offset = 0;  // first unread byte of pending
  bool paused = false;
  bool headers_done = false;
  bool location_seen = false;  // in the response being received
  Clock::time_point last_activity;
  std::size_t header_bytes = 0;
  bool headers_too_large = false;
  int sends = 0;                     // requests sent, redirects included
  bool answered_since_send = false;  // a header line came after the last send
  bool resend_refused = false;
  // The low-speed window: body bytes and time spent waiting for them.
  std::int64_t window_bytes = 0;
  Clock::duration window_waited{0};

  bool done = false;
  CURLcode result = CURLE_OK;
  long status = 0;
  std::int64_t content_length = -1;
  Failure failure;

  ~Impl() {
    if (session != nullptr) {
      curl_multi_remove_handle(session->multi, session->easy);
      // The list may only go once the handle no longer refers to it.
      curl_easy_setopt(session->easy, CURLOPT_HTTPHEADER, nullptr);
      session->busy = false;
    }
    curl_slist_free_all(headers);
  }

  std::size_t unread() const { return pending.size() - offset; }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const std::size_t length = size * count;
    self->last_activity = Clock::now();
    self->answered_since_send = true;
    self->header_bytes += length;
    if (self->header_bytes > kMaxHeaderBytes) {
      self->headers_too_large = true;
      return 0;  // ends the transfer
    }
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      self->location_seen = false;
    } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
      self->location_seen = true;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self->session->easy, CURLINFO_RESPONSE_CODE, &code);
      // Interim answers and redirects that libcurl follows are not final.
      const bool interim = code >= 100 && code < 200;
      const bool redirect = code >= 300 && code < 400 && self->location_seen;
      if (!interim && !redirect) {
        self->headers_done = true;
        self->status = code;
      }
    }
    return length;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const std::size_t length = size * count;
    self->last_activity = Clock::now();
    self->headers_done = true;
    if (self->unread() > 0 && self->unread() + length > kMaxPending) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->window_bytes += static_cast<std::int64_t>(length);
    if (self->offset > 0 && self->offset == self->pending.size()) {
      self->pending.clear();
      self->offset = 0;
    } else if (self->offset >= kMaxPending) {
      self->pending.erase(self->pending.begin(),
                          self->pending.begin() + static_cast<std::ptrdiff_t>(self->offset));
      self->offset = 0;
    }
    self->pending.insert(self->pending.end(), data, data + length);
    return length;
  }

  // Before each request libcurl sends. A request sent again before anything
  // answered the last one is libcurl retrying on a fresh connection because
  // the reused one was closed or reset: that request would be one the caller
  // never counted, so the transfer ends as a reset and the caller's retry
  // rules decide.
  static int OnSend(void* self_ptr, char* /*remote_ip*/, char* /*local_ip*/, int /*remote_port*/,
                    int /*local_port*/) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (self->sends > 0 && !self->answered_since_send) {
      self->resend_refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    ++self->sends;
    self->answered_since_send = false;
    return CURL_PREREQFUNC_OK;
  }

  void SetFailure(Error error, std::string detail) {
    failure.error = error;
    failure.detail = std::move(detail);
  }

  // Failure text of a finished transfer.
  void TakeResult() {
    if (resend_refused) {
      SetFailure(Error::kConnectionReset, "the reused connection was closed or reset before an answer");
      return;
    }
    if (headers_too_large) {
      SetFailure(Error::kOther, "answer headers over " + std::to_string(kMaxHeaderBytes) + " bytes");
      return;
    }
    long os_errno = 0;
    curl_easy_getinfo(session->easy, CURLINFO_OS_ERRNO, &os_errno);
    std::string detail = curl_easy_strerror(result);
    if (error_text[0] != '\0') detail += std::string(": ") + error_text;
    SetFailure(Classify(result, os_errno), detail);
  }

  // Drives the transfer until READY() holds or the transfer ends. False when
  // a time bound runs out first (failure set): nothing arrives for the idle
  // bound, the final headers are not complete within the header bound, or
  // the body comes slower than the low-speed floor over its window.
  template <typename Ready>
  bool Pump(Ready ready) {
    using std::chrono::milliseconds;
    Clock::time_point previous = Clock::now();
    while (!ready() && !done) {
      int running = 0;
      curl_multi_perform(session->multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(session->multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == session->easy) {
          done = true;
          result = message->data.result;
        }
      }
      if (ready() || done) break;

      const Clock::time_point now = Clock::now();
      Clock::duration next_check = header_bound - (now - started);
      if (!headers_done) {
        if (now - started >= header_bound) {
          SetFailure(Error::kTimeout, "no complete answer headers within " +
                                          std::to_string(header_bound.count()) + " ms");
          return false;
        }
      } else {
        // Only time spent waiting here counts: a reader that is busy
        // elsewhere does not make the server slow.
        window_waited += now - previous;
        if (window_waited >= low_speed_window) {
          const auto waited_ms = std::chrono::duration_cast<milliseconds>(window_waited).count();
          if (window_bytes * 1000 < low_speed_bytes_per_second * waited_ms) {
            SetFailure(Error::kTimeout, "the body came at under " +
                                            std::to_string(low_speed_bytes_per_second) + " bytes/s for " +
                                            std::to_string(waited_ms) + " ms");
            return false;
          }
          window_waited = Clock::duration::zero();
          window_bytes = 0;
        }
        next_check = low_speed_window - window_waited;
      }
      previous = now;
      const Clock::duration idle = now - last_activity;
      if (idle >= idle_bound) {
        SetFailure(Error::kTimeout, "no data within the time-out");
        return false;
      }
      const auto left = std::min<Clock::duration>(idle_bound - idle, next_check);
      const auto left_ms = std::chrono::duration_cast<milliseconds>(left).count();
      const int wait_ms = static_cast<int>(std::clamp<long long>(left_ms + 1, 1, 1000));
      curl_multi_poll(session->multi, nullptr, 0, wait_ms, nullptr);
    }
    return true;
  }

  // After a read drained the buffer, let a paused transfer go on.
  void Resume() {
    if (!paused || unread() > 0) return;
    paused = false;
    curl_easy_pause(session->easy, CURLPAUSE_CONT);
  }
};

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

std::unique_ptr<Session> Session::open(std::string_view agent, const Options& options,
                                       Failure* failure) {
  GlobalInit();
  auto impl = std::make_unique<Impl>();
  impl->multi = curl_multi_init();
  impl->easy = curl_easy_init();
  if (impl->multi == nullptr || impl->easy == nullptr) {
    Fail(failure, Error::kOther, "libcurl cannot create a session");
    return nullptr;
  }
  impl->agent = std::string(agent);
  impl->options = options;
  return std::unique_ptr<Session>(new Session(std::move(impl)));
}

std::unique_ptr<Request> Session::open_url(std::string_view url_view, OpenFlags flags,
                                           Failure* failure) {
  const std::string url(url_view);
  std::string why;
  if (url.find('\0') != std::string::npos || !IsHttpUrl(url, &why)) {
    Fail(failure, Error::kInvalidUrl, why.empty() ? "invalid address" : why);
    return nullptr;
  }
  if (impl_->busy) {
    Fail(failure, Error::kOther, "another request of this session is still open");
    return nullptr;
  }

  auto request = std::make_unique<Request::Impl>();
  request->id = impl_->next_id++;
  if (impl_->next_id == 0) impl_->next_id = 1;

  CURL* easy = impl_->easy;
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, impl_->agent.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT is not the server's answer.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  // Every bound, held to the caller's limit.
  const Options& options = impl_->options;
  const auto bound = [&flags](int ms) {
    return std::chrono::milliseconds(flags.time_limit_ms > 0 ? std::min(ms, flags.time_limit_ms) : ms);
  };
  request->idle_bound = bound(options.idle_timeout_ms);
  request->header_bound = bound(options.header_timeout_ms);
  request->low_speed_window = bound(options.low_speed_window_ms);
  request->low_speed_bytes_per_second = options.low_speed_bytes_per_second;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(bound(options.connect_timeout_ms).count()));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!impl_->options.ca_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, impl_->options.ca_file.c_str());
  }
  if (!impl_->options.test_socket.empty()) {
    curl_easy_setopt(easy, CURLOPT_ABSTRACT_UNIX_SOCKET, impl_->options.test_socket.c_str());
  }
  if (flags.reload) {
    request->headers = curl_slist_append(request->headers, "Cache-Control: no-cache");
    request->headers = curl_slist_append(request->headers, "Pragma: no-cache");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->error_text);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Request::Impl::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, request.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::Impl::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Request::Impl::OnSend);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, request.get());

  if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
    Fail(failure, Error::kOther, "libcurl cannot start the request");
    return nullptr;
  }
  impl_->busy = true;
  request->session = impl_.get();
  request->started = request->last_activity = Clock::now();

  Request::Impl& r = *request;
  if (!r.Pump([&r] { return r.headers_done; })) {
    Fail(failure, r.failure.error, r.failure.detail);
    return nullptr;
  }
  if (!r.headers_done && r.done && r.result == CURLE_OK) {
    // A redirect that was not followed after all: its answer is the final one.
    r.headers_done = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
  }
  if (!r.headers_done) {
    // Ended before any final answer.
    r.TakeResult();
    Fail(failure, r.failure.error, r.failure.detail);
    return nullptr;
  }
  if (r.status == 0) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    r.content_length = static_cast<std::int64_t>(length);
  }
  if (!flags.any_status && r.status >= 400) {
    const Error error =
        (r.status == 404 || r.status == 410) ? Error::kItemNotFound : Error::kExtendedError;
    Fail(failure, error, "HTTP status " + std::to_string(r.status));
    return nullptr;
  }
  return std::unique_ptr<Request>(new Request(std::move(request)));
}

Request::Request(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Request::~Request() = default;

std::uint32_t Request::id() const { return impl_->id; }
long Request::status() const { return impl_->status; }
std::int64_t Request::content_length() const { return impl_->content_length; }
const Failure& Request::failure() const { return impl_->failure; }

bool Request::bytes_available(std::size_t* count, std::size_t wanted) {
  Impl& r = *impl_;
  *count = 0;
  if (wanted == 0) wanted = 1;
  wanted = std::min(wanted, kMaxPending);
  r.Resume();
  if (!r.Pump([&r, wanted] { return r.unread() >= wanted || r.paused; })) return false;
  if (r.unread() == 0 && r.done && r.result != CURLE_OK) {
    r.TakeResult();
    return false;
  }
  *count = r.unread();
  return true;
}

bool Request::read(void* buffer, std::size_t size, std::size_t* read) {
  Impl& r = *impl_;
  *read = 0;
  if (size == 0) return true;
  if (r.unread() == 0) {
    std::size_t ready = 0;
    if (!bytes_available(&ready)) return false;
    if (ready == 0) return true;
  }
  const std::size_t n = std::min(size, r.unread());
  std::memcpy(buffer, r.pending.data() + r.offset, n);
  r.offset += n;
  *read = n;
  if (r.unread() == 0) {
    r.pending.clear();
    r.offset = 0;
  }
  return true;
}

}  // namespace platform::http
