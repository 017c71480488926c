// ICMP echo on loopback, and a host that never answers in a private network.
#include "platform/icmp/icmp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/icmp/names.h"
#include "tests/support/own_folder/own_folder.h"
#include "tests/support/private_net/private_net.h"

namespace {

using namespace platform::icmp;

constexpr const char* kNoEchoSocket =
    "no ICMP echo socket here (net.ipv4.ping_group_range excludes this user and there is no "
    "CAP_NET_RAW)";

// The bytes are copied into data because reply.data points into Ping's local buffer and dangles
// once Ping has returned.
struct Echo {
  std::uint32_t replies;
  EchoReply reply;
  std::vector<std::uint8_t> data;
};

Echo Ping(const char* address, std::uint32_t timeout_ms, std::uint8_t fill = 0x45) {
  EchoSocket* socket = create_echo();
  EXPECT_NE(socket, nullptr);
  std::vector<std::uint8_t> request(32, fill);
  alignas(EchoReply) std::uint8_t buffer[reply_buffer_size(32)];
  const EchoOptions options{30, 0, false};
  Echo echo{};
  echo.replies = send_echo(socket, parse_address(address), request.data(), 32, &options, buffer,
                           sizeof buffer, timeout_ms);
  // Read even when there was no reply: send_echo then still stores a record with the status, which
  // the time-out test checks.
  std::memcpy(&echo.reply, buffer, sizeof echo.reply);
  if (echo.replies == 1) echo.data.assign(echo.reply.data, echo.reply.data + echo.reply.data_size);
  close_echo(socket);
  return echo;
}

TEST(IcmpEcho, ProbeMatchesWhatCanBeOpened) {
  EchoSocket* socket = create_echo();
  // Both go through OpenSocket, so they must agree on whether a socket can be had.
  EXPECT_EQ(socket != nullptr, probe() != SocketKind::kNone);
  if (socket != nullptr) {
    EXPECT_TRUE(close_echo(socket));
  }
  EXPECT_FALSE(close_echo(nullptr));
}

TEST(IcmpEcho, LoopbackAnswersWithThePayload) {
  if (probe() == SocketKind::kNone) GTEST_SKIP() << kNoEchoSocket;
  // The payload of 0xFF bytes alone adds sixteen words of 0xFFFF, 0xFFFF0 in total, so Checksum
  // has to fold a carry.
  for (std::uint8_t fill : {0x45, 0x00, 0xFF}) {
    const Echo echo = Ping("127.0.0.1", 2000, fill);
    ASSERT_EQ(echo.replies, 1u);
    EXPECT_EQ(echo.reply.status, kStatusSuccess);
    EXPECT_EQ(echo.reply.address, parse_address("127.0.0.1"));
    EXPECT_LT(echo.reply.round_trip_ms, 1000u);
    EXPECT_EQ(echo.data, std::vector<std::uint8_t>(32, fill));
  }
  // Don't-fragment and a type of service reach the socket without error.
  EchoSocket* socket = create_echo();
  // A time-to-live of 1 is enough, since loopback crosses no router.
  const EchoOptions options{1, 0x10, true};
  std::uint8_t request[8] = {};
  alignas(EchoReply) std::uint8_t buffer[reply_buffer_size(8)];
  EXPECT_EQ(send_echo(socket, parse_address("127.0.0.1"), request, 8, &options, buffer,
                      sizeof buffer, 2000), 1u);
  close_echo(socket);
}

TEST(IcmpEcho, SilentHostTimesOut) {
  QUORVANEL_IN_OWN_FOLDER();
  if (probe() == SocketKind::kNone) QUORVANEL_SKIP_IN_OWN_FOLDER(kNoEchoSocket);
  std::string why;
  // Has to precede Ping, whose socket belongs to the network the process is in when it is created.
  if (!test_support::EnterPrivateNetwork(&why) || !test_support::MakeSilent("127.0.0.2", &why)) {
    QUORVANEL_SKIP_IN_OWN_FOLDER(why);
  }
  const auto start = std::chrono::steady_clock::now();
  const Echo silent = Ping("127.0.0.2", 300);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(silent.replies, 0u);
  EXPECT_EQ(silent.reply.status, kStatusTimedOut);
  // Holds because send_echo gives up only after its deadline has passed, and its clock starts
  // later than this one.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  // The silence is that of one address, not of a broken network: loopback still answers.
  EXPECT_EQ(Ping("127.0.0.1", 2000).replies, 1u);
}

TEST(HostNames, AddressesAndNames) {
  EXPECT_EQ(parse_address("127.0.0.1"), htonl(0x7F000001));
  // A host name is not looked up here; that is left to resolve_ipv4.
  EXPECT_EQ(parse_address("patch.example"), kAddressNone);
  EXPECT_EQ(parse_address(nullptr), kAddressNone);
  EXPECT_EQ(resolve_ipv4("127.0.0.9"), std::vector<std::uint32_t>{htonl(0x7F000009)});
  EXPECT_TRUE(resolve_ipv4("").empty());
  char name[128];
  EXPECT_TRUE(local_host_name(name, sizeof name));
  EXPECT_NE(name[0], '\0');
  char tiny[2];
  // The result is ignored because gethostname may either fail or cut a long name. Both paths leave
  // a terminated string: an empty one, or at most one character.
  local_host_name(tiny, sizeof tiny);
  EXPECT_LE(std::strlen(tiny), 1u);
}

}  // namespace
