// ICMP echo (ping) over IPv4.
//
// Implements: what the patch client expects of the system's ICMP library: an
// echo handle (IcmpCreateFile), one echo request with a payload, time-to-live,
// type of service, don't-fragment flag and time-out, answered by the one
// matching echo reply (IcmpSendEcho), and closing the handle. The handle is an
// ICMP datagram socket where the system allows it (net.ipv4.ping_group_range),
// else a raw socket (root or CAP_NET_RAW). probe() tells once per process
// whether either can be opened: that is the "library is present" test.
//
// Does not implement: IPv6, IP options beyond TTL/TOS/DF, error replies
// (time exceeded, unreachable): a request without an echo reply times out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::icmp {

// Reply status values, numbered as the ICMP library numbers them.
inline constexpr std::uint32_t kStatusSuccess = 0;
inline constexpr std::uint32_t kStatusTimedOut = 11010;
inline constexpr std::uint32_t kStatusGeneralFailure = 11050;

struct EchoOptions {
  std::uint8_t ttl = 128;
  std::uint8_t tos = 0;
  bool dont_fragment = false;
};

// One reply, followed in the reply buffer by its data bytes.
struct EchoReply {
  std::uint32_t address;        // replying host, IPv4 in network order
  std::uint32_t status;         // kStatus*
  std::uint32_t round_trip_ms;  // whole milliseconds
  std::uint16_t data_size;      // data bytes that follow
  const std::uint8_t* data;     // points into the reply buffer
};

// Reply buffer size for a request of DATA_SIZE bytes.
constexpr std::size_t reply_buffer_size(std::size_t data_size) {
  return sizeof(EchoReply) + data_size + 8;
}

enum class SocketKind { kNone, kDatagram, kRaw };
// Which echo socket this process can open; probed on the first call only.
SocketKind probe();

struct EchoSocket;

// IcmpCreateFile: null when no echo socket can be opened (errno tells why).
EchoSocket* create_echo();
// IcmpCloseHandle.
bool close_echo(EchoSocket* socket);
// IcmpSendEcho: sends REQUEST (SIZE bytes) to ADDRESS (network order) and
// waits up to TIMEOUT_MS for its echo reply. Returns the number of replies
// in REPLY_BUFFER: 1, or 0 on a time-out or failure (the first record's
// status then says which when the buffer can hold it). REPLY_BUFFER must be
// aligned for EchoReply.
std::uint32_t send_echo(EchoSocket* socket, std::uint32_t address, const void* request,
                        std::uint16_t size, const EchoOptions* options, void* reply_buffer,
                        std::uint32_t reply_size, std::uint32_t timeout_ms);

}  // namespace platform::icmp
