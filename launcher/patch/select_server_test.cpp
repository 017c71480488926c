// Echo probe and server choice: IcmpPing's reply check, SelectServer's host
// cut, start index, best time and early stop, ConnectServer's HTTP check, the
// failover order of the other servers.
// Scan order depends on the local address, so the order tests run in a
// private namespace with a chosen host name; echo replies there are either
// real (loopback, a silent 127.0.0.2) or made by stand-in entry points.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/patch/icmp_api.h"
#include "launcher/patch/server_failover.h"
#include "launcher/patch/update.h"
#include "tests/support/http_server/http_server.h"
#include "tests/support/own_folder/own_folder.h"
#include "tests/support/private_net/private_net.h"
#include "tests/support/update_log/scoped_update_log.h"
#include "tests/support/update_object/test_update.h"

namespace {

using platform::icmp::EchoOptions;
using platform::icmp::EchoReply;
using platform::icmp::EchoSocket;
using test_support::TestUpdate;

// ---- stand-in entry points --------------------------------------------------

struct FakeNetwork {
  std::map<std::string, int> round_trip;  // by address; missing: no answer
  std::vector<std::string> pinged;
  std::uint8_t echoed_byte = 0x45;
  std::uint32_t replies = 1;
  bool request_as_expected = true;
};
FakeNetwork g_fake;

EchoSocket* FakeCreate() { return reinterpret_cast<EchoSocket*>(&g_fake); }
bool FakeClose(EchoSocket*) { return true; }

std::uint32_t FakeSend(EchoSocket*, std::uint32_t address, const void* request, std::uint16_t size,
                       const EchoOptions* options, void* buffer, std::uint32_t buffer_size,
                       std::uint32_t timeout_ms) {
  in_addr in{address};
  const std::string host = inet_ntoa(in);
  g_fake.pinged.push_back(host);
  const auto* bytes = static_cast<const std::uint8_t*>(request);
  bool expected = size == 32 && options->ttl == 30 && options->tos == 0 && !options->dont_fragment &&
                  timeout_ms == 5000 && buffer_size >= sizeof(EchoReply) + size;
  for (int i = 0; i < size; ++i) expected = expected && bytes[i] == 0x45;
  if (!expected) g_fake.request_as_expected = false;

  EchoReply record{};
  auto it = g_fake.round_trip.find(host);
  if (it == g_fake.round_trip.end()) {
    record.status = platform::icmp::kStatusTimedOut;
    std::memcpy(buffer, &record, sizeof record);
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::memset(out + sizeof record, g_fake.echoed_byte, size);
  record.address = address;
  record.round_trip_ms = static_cast<std::uint32_t>(it->second);
  record.data_size = size;
  record.data = out + sizeof record;
  std::memcpy(buffer, &record, sizeof record);
  return g_fake.replies;
}

// Installs the stand-ins; restores the real service afterwards.
class FakeIcmp {
 public:
  FakeIcmp() {
    g_fake = FakeNetwork{};
    g_IcmpApi.m_hModule = &g_fake;
    g_IcmpApi.IcmpCreateFile = &FakeCreate;
    g_IcmpApi.IcmpSendEcho = &FakeSend;
    g_IcmpApi.IcmpCloseHandle = &FakeClose;
  }
  ~FakeIcmp() { g_IcmpApi.Load(); }
};

class NoIcmp {
 public:
  NoIcmp() { g_IcmpApi.Free(); }
  ~NoIcmp() { g_IcmpApi.Load(); }
};

void SetPatchUrls(cQuorvanelUpdate& update, const std::vector<std::string>& urls) {
  update.m_nPatchUrls = static_cast<int>(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    std::snprintf(update.m_szPatchUrl[i], sizeof update.m_szPatchUrl[i], "%s", urls[i].c_str());
  }
}

// The hosts of the log's "Ping Faild" warnings.
std::vector<std::string> Warnings(const test_support::ScopedUpdateLog& log) {
  std::vector<std::string> hosts;
  std::istringstream in(log.Text());
  std::string line;
  const std::string marker = "[WARNING] Ping Faild [";
  while (std::getline(in, line)) {
    const std::size_t at = line.find(marker);
    if (at != std::string::npos && line.back() == ']') {
      hosts.push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
    }
  }
  return hosts;
}

bool EnterNamespaceAs(const std::string& host_name, std::string* why) {
  return test_support::EnterPrivateNetwork(why) && test_support::SetHostName(host_name, why);
}

// ---- tests ------------------------------------------------------------------

TEST(IcmpPing, OnlyOneReplyWithTheSentBytesCounts) {
  FakeIcmp fake;
  g_fake.round_trip["10.1.2.3"] = 7;
  sPingReply reply{};
  ASSERT_TRUE(IcmpPing("10.1.2.3", &reply, 30, 5000, 32, 0, false));
  EXPECT_EQ(reply.nAddress, inet_addr("10.1.2.3"));
  EXPECT_EQ(reply.nRoundTripTime, 7u);
  EXPECT_EQ(reply.nStatus, 0u);
  EXPECT_TRUE(g_fake.request_as_expected);

  g_fake.echoed_byte = 0x46;
  EXPECT_FALSE(IcmpPing("10.1.2.3", &reply, 30, 5000, 32, 0, false));
  EXPECT_EQ(IcmpLastError(), ERROR_UNEXP_NET_ERR);
  g_fake.echoed_byte = 0x45;
  g_fake.replies = 2;
  EXPECT_FALSE(IcmpPing("10.1.2.3", &reply, 30, 5000, 32, 0, false));
  g_fake.replies = 1;
  EXPECT_FALSE(IcmpPing("10.9.9.9", &reply, 30, 5000, 32, 0, false));  // no answer
  EXPECT_FALSE(IcmpPing("10.1.2.3", &reply, 30, 5000, 256, 0, false));
  EXPECT_EQ(IcmpLastError(), ERROR_INVALID_PARAMETER);
}

TEST(IcmpPing, WithoutTheServiceEveryPingFailsNotFound) {
  NoIcmp none;
  sPingReply reply{};
  EXPECT_FALSE(IcmpPing("127.0.0.1", &reply, 30, 5000, 32, 0, false));
  EXPECT_EQ(IcmpLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(IcmpPing, RealLoopbackEcho) {
  if (!g_IcmpApi.IsLoaded()) GTEST_SKIP() << "no ICMP echo socket for this user";
  sPingReply reply{};
  ASSERT_TRUE(IcmpPing("localhost", &reply, 30, 5000, 32, 0, false)) << IcmpLastError();
  EXPECT_EQ(reply.nAddress, inet_addr("127.0.0.1"));
  EXPECT_LT(reply.nRoundTripTime, 50u);
}

TEST(SelectServer, BestTimeWinsAndHostsAreCutAtPortOrPath) {
  FakeIcmp fake;
  g_fake.round_trip = {{"10.0.0.1", 80}, {"10.0.0.2", 60}, {"10.0.0.3", 70}};
  TestUpdate update;
  SetPatchUrls(update, {"http://10.0.0.1/patch/", "http://10.0.0.2:8080/patch/", "http://10.0.0.3"});
  EXPECT_TRUE(update.SelectServer());
  EXPECT_STREQ(update.m_szServerUrl, "http://10.0.0.2:8080/patch/");
  std::sort(g_fake.pinged.begin(), g_fake.pinged.end());
  EXPECT_EQ(g_fake.pinged, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
}

TEST(SelectServer, NoAnswerGivesTheFirstAddressAndAWarningPerHost) {
  test_support::ScopedUpdateLog log;
  NoIcmp none;
  TestUpdate update;
  SetPatchUrls(update, {"http://first.example:81/p/", "http://second.example/p/", "http:/"});
  EXPECT_TRUE(update.SelectServer());
  EXPECT_STREQ(update.m_szServerUrl, "http://first.example:81/p/");
  std::vector<std::string> warnings = Warnings(log);
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{"", "first.example", "second.example"}));

  SetPatchUrls(update, {});
  EXPECT_TRUE(update.SelectServer());
  EXPECT_STREQ(update.m_szServerUrl, "");
}

TEST(SelectServer, ScanStartsAtTheLocalAddressModuloTheCount) {
  QUORVANEL_IN_OWN_FOLDER();  // for the private network
  test_support::ScopedUpdateLog log;
  std::string why;
  // The host name is a dotted address, so the local address is exactly it.
  if (!EnterNamespaceAs("127.0.0.3", &why)) QUORVANEL_SKIP_IN_OWN_FOLDER(why);
  FakeIcmp fake;
  TestUpdate update;

  // Last octet 3, two addresses: the scan starts at the second.
  SetPatchUrls(update, {"http://10.0.0.1/", "http://10.0.0.2/"});
  update.SelectServer();
  EXPECT_EQ(g_fake.pinged, (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
  EXPECT_STREQ(update.m_szServerUrl, "http://10.0.0.1/");  // nobody answered

  // Three addresses: 3 % 3 = 0.
  g_fake.pinged.clear();
  SetPatchUrls(update, {"http://10.0.0.1/", "http://10.0.0.2/", "http://10.0.0.3/"});
  update.SelectServer();
  EXPECT_EQ(g_fake.pinged, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));

  // Last octet 4 of three: start at the second; an answer under 50 ms stops
  // the scan even when a later host would be faster.
  ASSERT_TRUE(test_support::SetHostName("127.0.0.4", &why)) << why;
  g_fake.pinged.clear();
  g_fake.round_trip = {{"10.0.0.1", 1}, {"10.0.0.2", 60}, {"10.0.0.3", 49}};
  update.SelectServer();
  EXPECT_EQ(g_fake.pinged, (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
  EXPECT_STREQ(update.m_szServerUrl, "http://10.0.0.3/");

  // One address: no start index needed.
  g_fake.pinged.clear();
  SetPatchUrls(update, {"http://10.0.0.2/"});
  update.SelectServer();
  EXPECT_STREQ(update.m_szServerUrl, "http://10.0.0.2/");
}

TEST(SelectServer, SilentHostIsSkippedAfterItsTimeOut) {
  QUORVANEL_IN_OWN_FOLDER();  // for the private network
  test_support::ScopedUpdateLog log;
  if (!g_IcmpApi.IsLoaded()) QUORVANEL_SKIP_IN_OWN_FOLDER("no ICMP echo socket for this user");
  std::string why;
  if (!EnterNamespaceAs("127.0.0.2", &why) || !test_support::MakeSilent("127.0.0.2", &why)) {
    QUORVANEL_SKIP_IN_OWN_FOLDER(why);
  }
  TestUpdate update;
  // Start 2 % 2 = 0: the silent host first, then one that answers.
  SetPatchUrls(update, {"http://127.0.0.2:8080/patch/", "http://127.0.0.1:8080/patch/"});
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(update.SelectServer());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_STREQ(update.m_szServerUrl, "http://127.0.0.1:8080/patch/");
  EXPECT_EQ(Warnings(log), std::vector<std::string>{"127.0.0.2"});

  // A fast answer first stops the scan before the silent host, whose echo
  // would cost its whole 5 s time-out; the bound leaves a loaded machine room.
  SetPatchUrls(update, {"http://127.0.0.1/patch/", "http://127.0.0.2/patch/"});
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(update.SelectServer());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_STREQ(update.m_szServerUrl, "http://127.0.0.1/patch/");
  EXPECT_EQ(Warnings(log).size(), 1u);
}

TEST(ConnectServer, TheChosenAddressMustAnswerHttp) {
  test_support::HttpServer http;
  TestUpdate update;
  ASSERT_TRUE(update.m_Net.OpenInternet());
  SetPatchUrls(update, {http.url("/patch/")});
  EXPECT_TRUE(update.ConnectServer());
  EXPECT_EQ(update.m_szServerUrl, http.url("/patch/"));

  const int port = http.port();
  update.m_Net.CloseInternet();  // lets the server stop without waiting on the connection
  http.Stop();
  ASSERT_TRUE(update.m_Net.OpenInternet());
  SetPatchUrls(update, {"http://127.0.0.1:" + std::to_string(port) + "/patch/"});
  EXPECT_FALSE(update.ConnectServer());
  SetPatchUrls(update, {});
  EXPECT_FALSE(update.ConnectServer());
}

// Without echo answers the first address is chosen and the others follow
// in the version file's order. An address that does not answer, or answers
// with a server error, gives way to the next that answers; a server error
// is still better than no answer at all.
TEST(ConnectServer, TriesTheOthersWhenTheChosenOneDoesNotAnswer) {
  test_support::ScopedUpdateLog log;
  NoIcmp none;
  test_support::HttpServer good;
  test_support::HttpServer broken;
  broken.set_reply("/patch", {.status = 503, .body = "backend down"});
  // Two addresses nobody listens on.
  std::string closed, closed_too;
  {
    test_support::HttpServer gone, gone_too;
    closed = gone.url("/patch");
    closed_too = gone_too.url("/patch");
  }
  struct Row {
    std::vector<std::string> urls;
    std::string used;  // empty: none connects
    std::size_t warnings;
  };
  const std::string up = good.url("/patch");
  const std::string down = broken.url("/patch");
  const std::vector<Row> rows = {
      {{closed, up}, up, 1},
      {{down, closed, up}, up, 2},
      {{closed, down}, down, 2},
      {{closed, closed_too}, "", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.urls.front() + " first of " + std::to_string(row.urls.size()));
    TestUpdate update;
    ASSERT_TRUE(update.m_Net.OpenInternet());
    SetPatchUrls(update, row.urls);
    const std::size_t logged = log.Lines().size();
    EXPECT_EQ(update.ConnectServer(), !row.used.empty());
    // A run that cannot connect names its first choice.
    EXPECT_EQ(update.m_szServerUrl, row.used.empty() ? row.urls.front() : row.used);
    std::vector<std::string> lines = log.Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("[WARNING] Ping Faild"); });
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("[WARNING] Update server does not answer [");
    });
    EXPECT_EQ(static_cast<std::size_t>(warnings), row.warnings);
    EXPECT_EQ(lines.size(), row.warnings + (row.used.empty() ? 0 : 1));
    if (!row.used.empty()) {
      EXPECT_EQ(lines.back(), "Update server [" + row.used + "]");
    }
    update.m_Net.CloseInternet();
  }
}

// The others in the order an archive tries them: fastest echo first, the
// silent ones last, the version file's order among equals. Each server is
// measured once a run (a silent one costs a whole echo time-out), and the
// order is made again, without measuring, once the chosen server changed.
TEST(ServerFailover, FastestFirstSilentLastEachMeasuredOncePerRun) {
  FakeIcmp fake;
  const char* list[] = {"http://127.0.0.1/patch", "http://127.0.0.2:8080/patch", "http://127.0.0.3/patch",
                        "http://127.0.0.4/patch", "http://127.0.0.5/patch"};
  char addresses[MAX_PATCH_URLS][260] = {};
  for (int k = 0; k < 5; ++k) std::snprintf(addresses[k], sizeof addresses[k], "%s", list[k]);
  std::int32_t count = 5;
  char chosen[260] = {};
  std::snprintf(chosen, sizeof chosen, "%s", list[2]);
  ServerFailover failover(addresses, count, chosen);
  failover.Reset();
  // The server choice measured the first and the chosen one, then stopped.
  failover.set_echo_ms(0, 80);
  failover.set_echo_ms(2, 10);
  g_fake.round_trip = {{"127.0.0.2", 30}, {"127.0.0.5", 30}};  // 127.0.0.4 is silent
  const std::vector<int> order = {1, 4, 0, 3};
  EXPECT_EQ(failover.Servers(), order);
  EXPECT_EQ(g_fake.pinged, (std::vector<std::string>{"127.0.0.2", "127.0.0.4", "127.0.0.5"}));
  EXPECT_EQ(failover.Servers(), order);
  EXPECT_EQ(g_fake.pinged.size(), 3u);

  // Failed over to the second: the first choice is one of the others now.
  std::snprintf(chosen, sizeof chosen, "%s", list[1]);
  failover.ChoiceChanged();
  EXPECT_EQ(failover.Servers(), (std::vector<int>{2, 4, 0, 3}));
  EXPECT_EQ(g_fake.pinged.size(), 3u);

  // A new run measures again.
  failover.Reset();
  g_fake.pinged.clear();
  EXPECT_EQ(failover.Servers(), (std::vector<int>{4, 0, 2, 3}));
  EXPECT_EQ(g_fake.pinged, (std::vector<std::string>{"127.0.0.1", "127.0.0.3", "127.0.0.4", "127.0.0.5"}));
}

}  // namespace
