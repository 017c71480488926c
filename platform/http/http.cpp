// HTTP client sessions on libcurl: one multi handle per session, whose
// connection cache carries the connections from one request to the next, and
// an easy handle per open request, taken from the session's idle ones. An easy
// handle gets the session's constant options once, when it is made; a request
// sets only what is its own (address, headers, connect bound, the pointers to
// its state). Requests are pulled: the write callback buffers what arrives and
// pauses the transfer while the reader is behind. Whoever pumps the multi
// handle moves every open request on; the end of a transfer is handed to the
// request it belongs to.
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

// CAUSE empty: the detail says it well enough (a time-out: "timed out").
void Fail(Failure* failure, Error error, std::string detail, std::string cause = {}) {
  if (failure == nullptr) return;
  if (cause.empty()) cause = error == Error::kTimeout ? "timed out" : detail;
  failure->error = error;
  failure->detail = std::move(detail);
  failure->cause = std::move(cause);
}

// The reason phrases of the statuses a patch server is likely to send; the
// server's own phrase is not shown (HTTP/2 has none, and it is the server's).
const char* ReasonPhrase(long status) {
  static constexpr struct {
    long status;
    const char* phrase;
  } kPhrases[] = {{400, "Bad Request"},
                  {401, "Unauthorized"},
                  {403, "Forbidden"},
                  {404, "Not Found"},
                  {405, "Method Not Allowed"},
                  {407, "Proxy Authentication Required"},
                  {408, "Request Timeout"},
                  {410, "Gone"},
                  {416, "Range Not Satisfiable"},
                  {429, "Too Many Requests"},
                  {500, "Internal Server Error"},
                  {501, "Not Implemented"},
                  {502, "Bad Gateway"},
                  {503, "Service Unavailable"},
                  {504, "Gateway Timeout"}};
  for (const auto& entry : kPhrases) {
    if (entry.status == status) return entry.phrase;
  }
  return nullptr;
}

std::string StatusCause(long status) {
  std::string cause = "HTTP " + std::to_string(status);
  if (const char* phrase = ReasonPhrase(status)) cause += std::string(" ") + phrase;
  return cause;
}

// A user's words for a transfer that ended with CODE; ERROR_TEXT is
// libcurl's own text of it (may be empty).
std::string CauseOf(CURLcode code, long os_errno, const char* error_text) {
  const std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy not found";
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ECONNREFUSED) return "connection refused";
      return os_errno != 0 ? std::string("cannot connect: ") + std::strerror(static_cast<int>(os_errno))
                           : "cannot connect";
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out";
    case CURLE_GOT_NOTHING:
      return "connection closed without an answer";
    case CURLE_PARTIAL_FILE:
      return "connection closed before the end of the body";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (os_errno == ECONNRESET) return "connection reset";
      return text;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return "TLS: " + text;
    default:
      return text;
  }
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
  std::string agent;
  Options options;
  // The headers of a request with OpenFlags::reload, the same for every one.
  curl_slist* no_cache = nullptr;
  std::vector<CURL*> idle;  // easy handles set up for this session, free
  int open = 0;             // requests open now
  int open_limit = 1;
  std::uint32_t next_id = 1;

  ~Impl() {
    for (CURL* easy : idle) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(no_cache);
  }

  // An idle easy handle, or a new one with the session's options; null when
  // libcurl cannot make one.
  CURL* TakeEasy();
  // Moves every open request on as far as it goes without waiting, and hands
  // each transfer that ended to its request.
  void Perform();
  void GiveBack(CURL* easy) { idle.push_back(easy); }
};

struct Request::Impl {
  Session::Impl* session = nullptr;
  CURL* easy = nullptr;
  std::uint32_t id = 0;
  bool any_status = false;
  curl_slist* headers = nullptr;  // the request's own header list (a range), else null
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
  std::vector<std::string> header_lines;  // of the response being received, without line ends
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
      curl_multi_remove_handle(session->multi, easy);
      // Nothing of the handle points into this request any more.
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
      session->GiveBack(easy);
      --session->open;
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
      self->header_lines.clear();
    } else if (line != "\r\n" && line != "\n") {
      if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) self->location_seen = true;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      self->header_lines.emplace_back(line);
    } else {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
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

  void SetFailure(Error error, std::string detail, std::string cause = {}) {
    Fail(&failure, error, std::move(detail), std::move(cause));
  }

  // Failure text of a finished transfer.
  void TakeResult() {
    if (resend_refused) {
      SetFailure(Error::kConnectionReset, "the reused connection was closed or reset before an answer",
                 "connection reset");
      return;
    }
    if (headers_too_large) {
      SetFailure(Error::kOther, "answer headers over " + std::to_string(kMaxHeaderBytes) + " bytes");
      return;
    }
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    std::string detail = curl_easy_strerror(result);
    if (error_text[0] != '\0') detail += std::string(": ") + error_text;
    SetFailure(Classify(result, os_errno), detail, CauseOf(result, os_errno, error_text));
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
      session->Perform();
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

  // After a read drained the buffer, let a paused transfer go on. The pause
  // was the reader's, so the idle time starts again.
  void Resume() {
    if (!paused || unread() > 0) return;
    paused = false;
    last_activity = Clock::now();
    curl_easy_pause(easy, CURLPAUSE_CONT);
  }

  // Waits for the final answer's headers; false with FAILURE set when none
  // comes in time or it is an error status the caller did not ask for.
  bool WaitForAnswer(Failure* reported);
};

void Session::Impl::Perform() {
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The transfer that ended may be another open request's.
    char* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    if (owner == nullptr) continue;
    Request::Impl& request = *reinterpret_cast<Request::Impl*>(owner);
    request.done = true;
    request.result = message->data.result;
  }
}

CURL* Session::Impl::TakeEasy() {
  if (!idle.empty()) {
    CURL* easy = idle.back();
    idle.pop_back();
    return easy;
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return nullptr;
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT is not the server's answer.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
  if (!options.test_socket.empty()) {
    curl_easy_setopt(easy, CURLOPT_ABSTRACT_UNIX_SOCKET, options.test_socket.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Request::Impl::OnHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::Impl::OnBody);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Request::Impl::OnSend);
  return easy;
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

std::unique_ptr<Session> Session::open(std::string_view agent, const Options& options,
                                       Failure* failure) {
  GlobalInit();
  auto impl = std::make_unique<Impl>();
  impl->multi = curl_multi_init();
  impl->agent = std::string(agent);
  impl->options = options;
  // One easy handle made now: a session that cannot make one fails here.
  CURL* first = impl->multi != nullptr ? impl->TakeEasy() : nullptr;
  if (first == nullptr) {
    Fail(failure, Error::kOther, "libcurl cannot create a session");
    return nullptr;
  }
  impl->GiveBack(first);
  impl->no_cache = curl_slist_append(impl->no_cache, "Cache-Control: no-cache");
  impl->no_cache = curl_slist_append(impl->no_cache, "Pragma: no-cache");
  return std::unique_ptr<Session>(new Session(std::move(impl)));
}

void Session::set_open_limit(int count) {
  impl_->open_limit = std::max(count, 1);
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max(impl_->open_limit, 4)));
}

std::unique_ptr<Request> Session::open_url(std::string_view url, OpenFlags flags, Failure* failure) {
  std::unique_ptr<Request> request = start_url(url, flags, failure);
  if (request == nullptr || !request->impl_->WaitForAnswer(failure)) return nullptr;
  return request;
}

std::unique_ptr<Request> Session::start_url(std::string_view url_view, OpenFlags flags, Failure* failure) {
  const std::string url(url_view);
  std::string why;
  if (url.find('\0') != std::string::npos || !IsHttpUrl(url, &why)) {
    Fail(failure, Error::kInvalidUrl, why.empty() ? "invalid address" : why);
    return nullptr;
  }
  if (impl_->open >= impl_->open_limit) {
    Fail(failure, Error::kOther,
         impl_->open_limit == 1
             ? "another request of this session is still open"
             : "all " + std::to_string(impl_->open_limit) + " requests of this session are open");
    return nullptr;
  }
  const bool clean_validator = std::none_of(flags.if_range.begin(), flags.if_range.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (flags.range_from > 0 && !clean_validator) {
    Fail(failure, Error::kOther, "an If-Range validator holds a control character");
    return nullptr;
  }
  CURL* easy = impl_->TakeEasy();
  if (easy == nullptr) {
    Fail(failure, Error::kOther, "libcurl cannot start the request");
    return nullptr;
  }

  auto request = std::make_unique<Request::Impl>();
  request->id = impl_->next_id++;
  if (impl_->next_id == 0) impl_->next_id = 1;
  request->easy = easy;
  request->any_status = flags.any_status;

  // Every bound, held to the caller's limit.
  const Options& options = impl_->options;
  const auto bound = [&flags](int ms) {
    return std::chrono::milliseconds(flags.time_limit_ms > 0 ? std::min(ms, flags.time_limit_ms) : ms);
  };
  request->idle_bound = bound(options.idle_timeout_ms);
  request->header_bound = bound(options.header_timeout_ms);
  request->low_speed_window = bound(options.low_speed_window_ms);
  request->low_speed_bytes_per_second = options.low_speed_bytes_per_second;
  // What is this request's own; the rest the handle has from the session.
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(bound(options.connect_timeout_ms).count()));
  // The reload headers are the session's; a range makes a list of the
  // request's own.
  curl_slist* headers = flags.reload ? impl_->no_cache : nullptr;
  if (flags.range_from > 0) {
    if (flags.reload) {
      request->headers = curl_slist_append(request->headers, "Cache-Control: no-cache");
      request->headers = curl_slist_append(request->headers, "Pragma: no-cache");
    }
    const std::string range = "Range: bytes=" + std::to_string(flags.range_from) + "-";
    request->headers = curl_slist_append(request->headers, range.c_str());
    if (!flags.if_range.empty()) {
      request->headers = curl_slist_append(request->headers, ("If-Range: " + flags.if_range).c_str());
    }
    headers = request->headers;
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->error_text);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, request.get());
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, request.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, request.get());

  if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
    impl_->GiveBack(easy);
    Fail(failure, Error::kOther, "libcurl cannot start the request");
    return nullptr;
  }
  ++impl_->open;
  request->session = impl_.get();
  request->started = request->last_activity = Clock::now();
  // Sent now as far as that goes without waiting: a connection at hand, or
  // one that connects at once, takes a few steps of libcurl's.
  for (int step = 0; step < 4 && request->sends == 0 && !request->done; ++step) impl_->Perform();
  return std::unique_ptr<Request>(new Request(std::move(request)));
}

bool Request::Impl::WaitForAnswer(Failure* reported) {
  if (!headers_done && !done) {
    // The bounds count from now: a request started ahead of its turn has
    // waited for its reader, not for its server.
    started = last_activity = Clock::now();
  }
  if (!Pump([this] { return headers_done; })) {
    if (reported != nullptr) *reported = failure;
    return false;
  }
  if (!headers_done && done && result == CURLE_OK) {
    // A redirect that was not followed after all: its answer is the final one.
    headers_done = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  }
  if (!headers_done) {
    // Ended before any final answer.
    TakeResult();
    if (reported != nullptr) *reported = failure;
    return false;
  }
  if (status == 0) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    content_length = static_cast<std::int64_t>(length);
  }
  if (!any_status && status >= 400) {
    const Error error = (status == 404 || status == 410) ? Error::kItemNotFound : Error::kExtendedError;
    Fail(reported, error, "HTTP status " + std::to_string(status), StatusCause(status));
    return false;
  }
  return true;
}

Request::Request(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Request::~Request() = default;

std::uint32_t Request::id() const { return impl_->id; }
long Request::status() const { return impl_->status; }
std::int64_t Request::content_length() const { return impl_->content_length; }
const Failure& Request::failure() const { return impl_->failure; }

bool Request::wait_for_answer(Failure* failure) { return impl_->WaitForAnswer(failure); }

std::string Request::header(std::string_view name) const {
  for (const std::string& line : impl_->header_lines) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        strncasecmp(line.data(), name.data(), name.size()) != 0) {
      continue;
    }
    std::string_view value = std::string_view(line).substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
  }
  return {};
}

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
