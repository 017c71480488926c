// HTTP sessions against servers on 127.0.0.1: failure categories, bodies
// that end wrong, connection reuse, each request's own options, several open
// requests, proxies, TLS verification.
#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_server/http_server.h"
#include "tests/support/scoped_env/scoped_env.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace {

using platform::http::Error;
using platform::http::Failure;
using platform::http::Options;
using platform::http::Request;
using platform::http::Session;
using test_support::HttpServer;
using test_support::RawHttpServer;
using test_support::ScopedEnv;
using Fault = RawHttpServer::Fault;

// Generous time-outs, so that a busy machine never turns an answer into a
// time-out; the silent server's case sets its own short one.
Options Quick(int idle_timeout_ms = 5000) {
  // Only the connect and idle bounds change here; the header bound and the low-speed window keep
  // their 30000 ms defaults. With Quick(300) a silent server is therefore ended by the idle bound
  // after 300 ms. Tests that need the other bounds set them on the returned Options.
  Options options;
  options.connect_timeout_ms = 5000;
  options.idle_timeout_ms = idle_timeout_ms;
  return options;
}

// The whole body, or the failure of the read that ended it.
bool ReadAll(Request& request, std::string* body, Failure* failure) {
  // Bytes are appended to BODY, so a caller that uses a string twice must clear it first. A
  // 25000-byte body comes in pieces of 10240, 10240 and 4520 bytes.
  char block[10240];
  for (;;) {
    std::size_t ready = 0;
    std::size_t got = 0;
    // Waiting for a full block means READY is below 10240 only at the end of the body. It can also
    // be more than the block holds, hence the min. The read is skipped when the wait fails, so
    // failure() belongs to whichever call returned false.
    if (!request.bytes_available(&ready, sizeof block) ||
        !request.read(block, std::min(ready, sizeof block), &got)) {
      *failure = request.failure();
      // What arrived before the failure stays in BODY, so a caller can check how far the read got.
      return false;
    }
    // At the end of the body READY is 0, the read is asked for 0 bytes and GOT stays 0, which ends
    // the loop.
    if (got == 0) return true;
    body->append(block, got);
  }
}

int ClosedPort() {
  // A port that was just free: nothing listens there.
  RawHttpServer probe;
  const int port = probe.port();
  // The server stops before its port is handed out, so that a connection to it is refused instead
  // of answered.
  probe.Stop();
  return port;
}

// Runs a table of addresses, each of which must fail the open with one category, and then shows
// that the same session can still fetch a body. "/nothing-here" has no reply set, which this
// server answers with 404.
TEST(HttpSession, OpenFailuresFallIntoTheRetryCategories) {
  HttpServer good;
  good.set_reply("/404", {.status = 404});
  good.set_reply("/410", {.status = 410});
  good.set_reply("/500", {.status = 500, .body = "<html>error page</html>"});
  good.set_reply("/403", {.status = 403});
  RawHttpServer raw;
  raw.set_script("/reset", {{.fault = Fault::kResetBeforeAnswer}});
  raw.set_script("/closed", {{.fault = Fault::kCloseBeforeAnswer}});
  raw.set_script("/silent", {{.fault = Fault::kSilent}});
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";

  // The kInvalidUrl rows cover a missing scheme, a scheme other than http or https, and a scheme
  // without a host.
  struct Case {
    std::string url;
    Error error;
  } cases[] = {
      {good.url("/404"), Error::kItemNotFound},
      {good.url("/410"), Error::kItemNotFound},
      {good.url("/500"), Error::kExtendedError},
      {good.url("/403"), Error::kExtendedError},
      {good.url("/nothing-here"), Error::kItemNotFound},
      {raw.url("/reset"), Error::kConnectionReset},
      {raw.url("/closed"), Error::kConnectionReset},
      {raw.url("/silent"), Error::kTimeout},
      {refused, Error::kOther},
      {"127.0.0.1/version", Error::kInvalidUrl},
      {"ftp://127.0.0.1/version", Error::kInvalidUrl},
      {"file:///etc/passwd", Error::kInvalidUrl},
      {"http://", Error::kInvalidUrl},
      {"not an address", Error::kInvalidUrl},
      {"", Error::kInvalidUrl},
  };
  auto session = Session::open("test agent", Quick());
  // The 300 ms session serves only the silent server. The other cases keep 5000 ms, so a slow
  // machine cannot turn a reset or an error status into a time-out.
  auto impatient = Session::open("test agent", Quick(300));
  ASSERT_TRUE(session);
  for (const Case& c : cases) {
    Failure failure;
    Session& used = c.error == Error::kTimeout ? *impatient : *session;
    // The open limit is 1 here, so this loop also needs a failed open to give its place back. If
    // it did not, the next case would fail because of the limit and not because of its own
    // address.
    EXPECT_EQ(used.open_url(c.url, {}, &failure), nullptr) << c.url;
    EXPECT_EQ(failure.error, c.error) << c.url << ": " << failure.detail;
  }
  // A session stays usable after every kind of failure.
  good.set_reply("/ok", {.body = "fine"});
  Failure failure;
  auto request = session->open_url(good.url("/ok"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::string body;
  EXPECT_TRUE(ReadAll(*request, &body, &failure));
  EXPECT_EQ(body, "fine");
}

TEST(HttpSession, AnErrorStatusIsAnAnswerWhenAsked) {
  HttpServer server;
  // The session is declared before the request, here and in the other tests, because locals are
  // destroyed in reverse order and each request must be closed before its session ends.
  auto session = Session::open("agent", Quick());
  Failure failure;
  auto request = session->open_url(server.url("/missing"), {.any_status = true}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  EXPECT_EQ(request->status(), 404);
}

TEST(HttpSession, RedirectsAreFollowedAndTheFinalAnswerCounts) {
  HttpServer server;
  // The redirect has a body of its own, "moved", which must not show up in front of "current" in
  // what the caller reads.
  server.set_reply("/old", {.status = 301, .body = "moved", .location = "/new"});
  server.set_reply("/new", {.body = "current"});
  // The redirect target has no reply set, so the chain is 302 and then 404. The open must fail by
  // the last status.
  server.set_reply("/gone", {.status = 302, .location = "/nowhere"});
  server.set_reply("/away", {.status = 302, .location = "ftp://127.0.0.1/x"});
  auto session = Session::open("agent", Quick());
  Failure failure;
  auto request = session->open_url(server.url("/old"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::string body;
  ASSERT_TRUE(ReadAll(*request, &body, &failure));
  EXPECT_EQ(body, "current");
  // Frees the session's single open place; without this the next open would fail on the limit.
  request.reset();

  EXPECT_EQ(session->open_url(server.url("/gone"), {}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kItemNotFound) << failure.detail;
  // Redirects lead only to http and https addresses.
  EXPECT_EQ(session->open_url(server.url("/away"), {}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kInvalidUrl) << failure.detail;
}

TEST(HttpSession, BodiesThatEndWrongFailTheRead) {
  const std::string body(50000, 'b');
  RawHttpServer raw;
  // Both faults stop after 20000 of 50000 bytes, one with a reset and one with a close. The close
  // looks like a normal end of stream, so only the announced length can reveal that the body is
  // short.
  raw.set_script("/reset", {{.fault = Fault::kResetMidBody, .body = body, .cut_at = 20000}});
  raw.set_script("/short", {{.fault = Fault::kCloseMidBody, .body = body, .cut_at = 20000}});
  raw.set_script("/over", {{.fault = Fault::kOverSend, .body = body, .announced = 30000}});
  auto session = Session::open("agent", Quick());
  for (const char* path : {"/reset", "/short"}) {
    Failure failure;
    auto request = session->open_url(raw.url(path), {}, &failure);
    ASSERT_TRUE(request) << path << ": " << failure.detail;
    std::string got;
    EXPECT_FALSE(ReadAll(*request, &got, &failure)) << path;
    // Only an upper limit is checked: how many of the 20000 bytes reach the caller before the
    // failure is left open.
    EXPECT_LE(got.size(), 20000u) << path;
  }
  // More than announced: the announced length is the body.
  Failure failure;
  auto request = session->open_url(raw.url("/over"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::string got;
  EXPECT_TRUE(ReadAll(*request, &got, &failure)) << failure.detail;
  // 50000 bytes are sent but 30000 announced, so the last 20000 must not reach the caller.
  EXPECT_EQ(got, body.substr(0, 30000));
}

// Servers that answer, but too slowly or too much: each bound ends its
// request as a time-out (or, for headers without end, as another failure).
TEST(HttpSession, TricklesAndEndlessHeadersRunIntoTheirBounds) {
  RawHttpServer raw;
  raw.set_script("/slow-headers", {{.fault = Fault::kTrickleHeaders, .trickle_ms = 20}});
  raw.set_script("/slow-body", {{.fault = Fault::kTrickleBody, .trickle_ms = 20}});
  raw.set_script("/endless-headers", {{.fault = Fault::kEndlessHeaders}});
  raw.set_script("/silent", {{.fault = Fault::kSilent}});
  // Each byte comes well within the idle bound, so only the new bounds end
  // the trickles.
  Options options = Quick();
  // The trickling servers send something every 20 ms, so the 5000 ms idle bound from Quick never
  // runs out. The two 400 ms bounds are far enough below it to show which one ended the request.
  options.header_timeout_ms = 400;
  options.low_speed_window_ms = 400;
  auto session = Session::open("agent", options);

  Failure failure;
  EXPECT_EQ(session->open_url(raw.url("/slow-headers"), {}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kTimeout);
  EXPECT_EQ(failure.detail, "no complete answer headers within 400 ms");

  // The headers of this answer arrive normally, so the open succeeds and the slow rate shows only
  // while the body is read.
  auto request = session->open_url(raw.url("/slow-body"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::string got;
  EXPECT_FALSE(ReadAll(*request, &got, &failure));
  EXPECT_EQ(failure.error, Error::kTimeout);
  // Only the start of the text is compared, because the measured time that follows varies from run
  // to run. The 1024 is the default rate in Options.
  EXPECT_EQ(failure.detail.rfind("the body came at under 1024 bytes/s for ", 0), 0u) << failure.detail;
  request.reset();

  // The size limit is 256 * 1024 = 262144 bytes. It has to be reached before the 400 ms header
  // bound, which would give kTimeout instead of kOther.
  EXPECT_EQ(session->open_url(raw.url("/endless-headers"), {}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kOther);
  EXPECT_EQ(failure.detail, "answer headers over 262144 bytes");

  // A caller's limit shortens every bound of one request.
  EXPECT_EQ(session->open_url(raw.url("/silent"), {.time_limit_ms = 200}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kTimeout);
  EXPECT_EQ(failure.detail, "no complete answer headers within 200 ms");
}

// libcurl would send a request again, unseen, when the connection it reused
// is reset before answering; here each request that reaches the server is
// one the caller made.
TEST(HttpSession, AResetOnAReusedConnectionIsTheCallersToRetry) {
  RawHttpServer raw;
  raw.set_script("/first", {{.body = "kept alive", .keep_alive = true}});
  // Each request takes the next step of the script: the first is reset, the second gets a body.
  raw.set_script("/second", {{.fault = Fault::kResetBeforeAnswer}, {.body = "second"}});
  auto session = Session::open("agent", Quick());
  Failure failure;
  auto request = session->open_url(raw.url("/first"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::string got;
  // The body is read to its end and the request closed, so that the connection is free for the
  // next request to use again.
  ASSERT_TRUE(ReadAll(*request, &got, &failure));
  request.reset();

  // Sent on the kept connection, which the server resets.
  EXPECT_EQ(session->open_url(raw.url("/second"), {}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kConnectionReset) << failure.detail;
  // A silent second try would have taken the script's second step: the open would have succeeded
  // and the count would be 2.
  EXPECT_EQ(raw.requests("/second"), 1);
  // The caller's own retry goes out on a new connection.
  request = session->open_url(raw.url("/second"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  // ReadAll appends, and the string still holds "kept alive" from the first request.
  got.clear();
  ASSERT_TRUE(ReadAll(*request, &got, &failure));
  EXPECT_EQ(got, "second");
  EXPECT_EQ(raw.requests("/second"), 2);
}

TEST(HttpSession, TheTestHookShortensEveryTimeBound) {
  const ScopedEnv hook("QUORVANEL_TEST_HTTP_TIMEOUT_MS", "250");
  const Options options = Options::FromEnvironment();
  EXPECT_EQ(options.connect_timeout_ms, 250);
  EXPECT_EQ(options.idle_timeout_ms, 250);
  EXPECT_EQ(options.header_timeout_ms, 250);
  EXPECT_EQ(options.low_speed_window_ms, 250);
  EXPECT_EQ(options.longest_wait_ms(), 250);
  // 0 lies outside the accepted 1 to 600000, so the value is ignored and the defaults return. A
  // result of 1 would mean it was clamped, and 250 that the earlier value was still in force.
  const ScopedEnv bad("QUORVANEL_TEST_HTTP_TIMEOUT_MS", "0");
  EXPECT_EQ(Options::FromEnvironment().longest_wait_ms(), 30000);
}

TEST(HttpSession, ReadsInWholeBlocksAndReusesOneConnection) {
  const std::string body(25000, 'x');
  HttpServer server;
  server.set_reply("/file", {.body = body});
  auto session = Session::open("agent", Quick());
  for (int i = 0; i < 20; ++i) {
    Failure failure;
    auto request = session->open_url(server.url("/file"), {.reload = (i % 2) == 0}, &failure);
    ASSERT_TRUE(request) << failure.detail;
    EXPECT_NE(request->id(), 0u);
    std::size_t ready = 0;
    // Asking how much is ready takes nothing out of the body: ReadAll below must still get all
    // 25000 bytes.
    ASSERT_TRUE(request->bytes_available(&ready, 10240));
    EXPECT_GE(ready, 10240u);
    std::string got;
    ASSERT_TRUE(ReadAll(*request, &got, &failure));
    EXPECT_EQ(got, body);
  }
  EXPECT_EQ(server.requests("/file"), 20);
  // One connection serves all 20 requests because each body is read to its end and each request is
  // closed at the end of its round, before the next open. Asking for a fresh copy must not cost a
  // new connection either.
  EXPECT_EQ(server.connections(), 1);
}

// The session's handles keep their options from one request to the next:
// what belongs to one request must not reach the next.
TEST(HttpSession, EachRequestCarriesOnlyItsOwnHeaders) {
  HttpServer server;
  server.set_reply("/file", {.body = "x"});
  auto session = Session::open("the agent", Quick());
  // The order matters: the plain request after a reload shows that the cache headers do not
  // linger, and the last reload shows that removing them does not stick.
  for (const bool reload : {true, false, true}) {
    Failure failure;
    auto request = session->open_url(server.url("/file"), {.reload = reload}, &failure);
    ASSERT_TRUE(request) << failure.detail;
    std::string body;
    ASSERT_TRUE(ReadAll(*request, &body, &failure)) << failure.detail;
    EXPECT_EQ(server.last_header("/file", "cache-control"), reload ? "no-cache" : "") << reload;
    EXPECT_EQ(server.last_header("/file", "pragma"), reload ? "no-cache" : "") << reload;
    EXPECT_EQ(server.last_header("/file", "user-agent"), "the agent");
  }
  EXPECT_EQ(server.connections(), 1);
}

// Requests started together each get their own answer, whatever order they
// are read in, on connections of their own; the open limit holds.
TEST(HttpSession, SeveralOpenRequestsEachGetTheirOwnAnswer) {
  HttpServer server;
  const std::vector<std::string> paths = {"/a", "/b", "/c", "/d"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Bodies past the pause point, and one answer late.
    server.set_reply(paths[i], {.body = std::string(300000 + i, static_cast<char>('a' + i)),
                                .delay_ms = i == 0 ? 300 : 0});
  }
  auto session = Session::open("agent", Quick());
  // The limit is 1 unless set, so the second start_url below would fail without this.
  session->set_open_limit(4);
  std::vector<std::unique_ptr<Request>> requests;
  Failure failure;
  for (const std::string& path : paths) {
    requests.push_back(session->start_url(server.url(path), {}, &failure));
    ASSERT_TRUE(requests.back()) << failure.detail;
  }
  // A fifth request is refused at once and does not wait for a place; the four open ones must
  // still work afterwards.
  EXPECT_FALSE(session->start_url(server.url("/a"), {}, &failure));
  EXPECT_EQ(failure.error, Error::kOther);
  EXPECT_EQ(failure.detail, "all 4 requests of this session are open");

  // Reading starts with the request sent last. While it is read the others move on too, and what
  // has arrived for them must be kept until their turn.
  for (int i = 3; i >= 0; --i) {
    ASSERT_TRUE(requests[i]->wait_for_answer(&failure)) << failure.detail;
    EXPECT_EQ(requests[i]->status(), 200);
    std::string body;
    ASSERT_TRUE(ReadAll(*requests[i], &body, &failure)) << failure.detail;
    EXPECT_EQ(body, std::string(300000 + i, static_cast<char>('a' + i))) << paths[i];
  }
  EXPECT_EQ(server.connections(), 4);

  // A closed request makes room; the next one reuses a connection.
  requests.pop_back();
  auto again = session->open_url(server.url("/b"), {}, &failure);
  ASSERT_TRUE(again) << failure.detail;
  std::string body;
  ASSERT_TRUE(ReadAll(*again, &body, &failure)) << failure.detail;
  EXPECT_EQ(server.connections(), 4);
}

// A request started ahead of its turn has its time bounds from the moment
// its reader waits for it: a reader busy elsewhere is not a slow server.
TEST(HttpSession, AStartedRequestsBoundsCountFromTheWait) {
  HttpServer server;
  server.set_reply("/late", {.body = "late", .delay_ms = 2500});
  Options options = Quick();
  // The answer comes 2500 ms after the request, later than this bound. Counted from start_url, the
  // wait would fail at 2000 ms. Counted from the wait, which begins at about 1000 ms, the bound
  // lasts until about 3000 ms and the answer fits. The request must also leave during start_url:
  // sent only when the wait begins, its answer would come 2500 ms into a 2000 ms bound.
  options.header_timeout_ms = 2000;
  auto session = Session::open("agent", options);
  Failure failure;
  auto request = session->start_url(server.url("/late"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the reader is busy elsewhere
  ASSERT_TRUE(request->wait_for_answer(&failure)) << failure.detail;
  std::string body;
  ASSERT_TRUE(ReadAll(*request, &body, &failure)) << failure.detail;
  EXPECT_EQ(body, "late");
}

TEST(HttpSession, ABigBodyArrivesWholeThroughThePause) {
  // The extra 17 bytes keep the size from being a multiple of the 10240-byte block: the last piece
  // is 2065 bytes.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which does not divide the block size, so a block that is
  // lost, doubled or out of order changes the content. For example, byte 2 is 262 % 251 = 11.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  HttpServer server;
  server.set_reply("/big", {.body = body});
  auto session = Session::open("agent", Quick());
  Failure failure;
  auto request = session->open_url(server.url("/big"), {}, &failure);
  ASSERT_TRUE(request);
  std::string got;
  ASSERT_TRUE(ReadAll(*request, &got, &failure)) << failure.detail;
  // A plain comparison, so that a mismatch does not print two strings of 3 MiB.
  EXPECT_TRUE(got == body);
}

TEST(HttpSession, ProxyFromTheEnvironment) {
  RawHttpServer proxy;
  // A client sends an HTTP proxy the whole address in the request line, so the script is keyed by
  // it. Names under ".invalid" never resolve, so only the proxy can give this answer.
  proxy.set_script("http://patch.example.invalid/version/version", {{.body = "via proxy"}});
  const ScopedEnv via("http_proxy", proxy.url());
  // Both spellings are cleared, since an exception list on the test machine could make libcurl
  // pass the proxy by.
  const ScopedEnv no_exceptions("no_proxy", std::nullopt);
  const ScopedEnv no_exceptions_upper("NO_PROXY", std::nullopt);
  auto session = Session::open("agent", Quick());
  Failure failure;
  auto request = session->open_url("http://patch.example.invalid/version/version", {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::string got;
  ASSERT_TRUE(ReadAll(*request, &got, &failure));
  EXPECT_EQ(got, "via proxy");
}

TEST(HttpSession, TlsPeersAreVerified) {
  test_support::TempDir dir;
  const auto certificate = test_support::MakeTestCertificate(dir.path());
  HttpServer server({}, certificate);
  server.set_reply("/version", {.body = "secure"});

  Failure failure;
  // No CA file is given, so the system's CAs decide, and they do not know the test certificate.
  // The failure counts as kOther, not as a reset.
  auto untrusting = Session::open("agent", Quick());
  EXPECT_EQ(untrusting->open_url(server.url("/version"), {}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kOther) << failure.detail;

  Options options = Quick();
  // The server's own certificate serves as the CA file. A new session is needed because options
  // are given when a session is opened.
  options.ca_file = certificate.cert_file;
  auto trusting = Session::open("agent", options);
  auto request = trusting->open_url(server.url("/version"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  std::string got;
  ASSERT_TRUE(ReadAll(*request, &got, &failure));
  EXPECT_EQ(got, "secure");
}

TEST(HttpSession, HttpsThroughATunnellingProxyTakesTheServersAnswer) {
  test_support::TempDir dir;
  const auto certificate = test_support::MakeTestCertificate(dir.path());
  HttpServer server({}, certificate);
  server.set_reply("/version", {.body = "tunnelled"});
  test_support::TunnelProxy proxy;
  const ScopedEnv via("https_proxy", proxy.url());
  const ScopedEnv no_exceptions("no_proxy", std::nullopt);
  const ScopedEnv no_exceptions_upper("NO_PROXY", std::nullopt);
  Options options = Quick();
  options.ca_file = certificate.cert_file;
  auto session = Session::open("agent", options);

  Failure failure;
  auto request = session->open_url(server.url("/version"), {}, &failure);
  ASSERT_TRUE(request) << failure.detail;
  EXPECT_EQ(request->status(), 200);
  std::string got;
  EXPECT_TRUE(ReadAll(*request, &got, &failure));
  // The proxy's answer to the tunnel request is also a 200, so the status alone would not tell the
  // two apart; the body does.
  EXPECT_EQ(got, "tunnelled");
  request.reset();
  // The proxy's "200 Connection established" is not the server's answer.
  EXPECT_EQ(session->open_url(server.url("/missing"), {}, &failure), nullptr);
  EXPECT_EQ(failure.error, Error::kItemNotFound) << failure.detail;
  // Without a tunnel the checks above would also pass over a direct connection. The exact number
  // is left open, as the second request may reuse the first tunnel.
  EXPECT_GE(proxy.tunnels(), 1);
}

}  // namespace
