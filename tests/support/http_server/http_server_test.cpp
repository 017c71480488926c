// The test servers themselves: folders, fixed and generated replies, delays
// that end with the server, and the raw server's scripted steps.
#include "tests/support/http_server/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/http/http.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/wait_until/wait_until.h"

namespace {

using test_support::HttpServer;
using test_support::RawHttpServer;

// Status and body of URL; status 0 when the open failed.
std::pair<long, std::string> Get(const std::string& url) {
  platform::http::Options options;
  // Bounds a test against a server that falls silent to seconds instead of a hang.
  options.idle_timeout_ms = 3000;
  auto session = platform::http::Session::open("fixture test", options);
  platform::http::Failure failure;
  // With any_status set, answers such as 404 and 500 come back with their status and body, so
  // status 0 is left for a request that got no answer.
  auto request = session->open_url(url, {.reload = false, .any_status = true}, &failure);
  if (!request) return {0, failure.detail};
  std::string body;
  char block[65536];
  std::size_t got = 0;
  while (request->read(block, sizeof block, &got) && got > 0) body.append(block, got);
  return {request->status(), body};
}

TEST(TestHttpServer, ServesAFolderFixedAndGeneratedReplies) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/patch/data");
  std::ofstream(dir.path() + "/patch/data/a.zip") << "archive";
  // Lies beside the served folder, not in it, so the request with ".." below has a real file to
  // miss.
  std::ofstream(dir.path() + "/secret") << "outside";
  HttpServer server(dir.path() + "/patch");
  server.set_reply("/version", {.status = 200, .body = "v=1", .delay_ms = 0, .content_type = "text/plain"});
  server.set_generated_reply("/big", 300000);

  EXPECT_EQ(Get(server.url("/data/a.zip")), std::make_pair(200L, std::string("archive")));
  EXPECT_EQ(Get(server.url("/version")), std::make_pair(200L, std::string("v=1")));
  EXPECT_EQ(Get(server.url("/data/missing.zip")).first, 404);
  // Holds whether or not the client folds the path: "/secret" does not exist in the folder, and a
  // path with ".." is refused.
  EXPECT_EQ(Get(server.url("/../secret")).first, 404);
  const auto big = Get(server.url("/big"));
  ASSERT_EQ(big.second.size(), 300000u);
  // The pattern reaches 250, beyond a signed char, hence the cast. The expected value is 54.
  EXPECT_EQ(static_cast<unsigned char>(big.second[299999]), 299999 % 251);
  EXPECT_EQ(server.requests("/version"), 1);
}

TEST(TestHttpServer, StoppingEndsADelayedReplyEarly) {
  auto server = std::make_unique<HttpServer>();
  server->set_reply("/slow", {.status = 200, .body = "late", .delay_ms = 30000, .content_type = "text/plain"});
  std::thread client([url = server->url("/slow")] { Get(url); });
  // The request must have reached its delay before the server goes; otherwise the test would pass
  // without interrupting anything.
  ASSERT_TRUE(
      test_support::WaitUntil([&] { return server->requests("/slow") > 0; }, std::chrono::seconds(20)));
  const auto start = std::chrono::steady_clock::now();
  // The destructor joins the handlers, so its duration shows whether the 30-second delay was cut
  // short.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  client.join();
}

TEST(RawTestHttpServer, StepsFollowTheScriptAndTheLastRepeats) {
  RawHttpServer raw;
  raw.set_script("/x", {{.fault = RawHttpServer::Fault::kNone, .status = 500, .body = "first"},
                        {.fault = RawHttpServer::Fault::kNone, .status = 200, .body = "then"}});
  EXPECT_EQ(Get(raw.url("/x")), std::make_pair(500L, std::string("first")));
  EXPECT_EQ(Get(raw.url("/x")), std::make_pair(200L, std::string("then")));
  // Third request for a script of two steps: the query is dropped from the path and the last step
  // repeats.
  EXPECT_EQ(Get(raw.url("/x?q=1")), std::make_pair(200L, std::string("then")));
  EXPECT_EQ(Get(raw.url("/unscripted")).first, 404);
  EXPECT_EQ(raw.requests("/x"), 3);
  // Three requests for "/x" and one for "/unscripted", each on a connection of its own.
  EXPECT_EQ(raw.connections(), 4);
}

}  // namespace
