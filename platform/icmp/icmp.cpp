// ICMP echo on a datagram socket (kernel-assigned identifier, checksum and
// filtering) or a raw socket (our identifier; we see every ICMP packet of the
// host, our own requests on loopback included, and filter them).
#include "platform/icmp/icmp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/files/unique_fd.h"
#include "platform/icmp/echo_reply.h"

namespace platform::icmp {

// State kept between requests on one handle. Nothing locks it, so calls to send_echo on the same
// socket must not overlap.
struct EchoSocket {
  files::UniqueFd fd;
  SocketKind kind = SocketKind::kNone;
  std::uint16_t id = 0;        // raw sockets: our identifier
  std::uint16_t sequence = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxPacket = 65536;

// Prefers the datagram socket and falls back to the raw one. When both fail, errno is that of the
// raw attempt.
int OpenSocket(SocketKind* kind) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    *kind = SocketKind::kDatagram;
    return fd;
  }
  fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    *kind = SocketKind::kRaw;
    return fd;
  }
  *kind = SocketKind::kNone;
  return -1;
}

// Internet checksum: adds big-endian 16-bit words, folds the carries back in and inverts. The
// bytes 08 00 00 00 00 01 00 01 add up to 0x0802 and give 0xF7FD. The result is a host-order
// number, so the caller must store its high byte first.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero.
  if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The options stay on the descriptor, so send_echo sets all three before each request; otherwise
// one request would inherit the values of the last.
bool SetOptions(int fd, const EchoOptions& options) {
  const int ttl = options.ttl;
  const int tos = options.tos;
  const int pmtu = options.dont_fragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  return ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
         ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0 &&
         ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) == 0;
}

// Fills the first record with STATUS when the buffer can hold one.
std::uint32_t NoReply(void* reply_buffer, std::uint32_t reply_size, std::uint32_t status) {
  if (reply_buffer != nullptr && reply_size >= sizeof(EchoReply)) {
    EchoReply record{};
    record.status = status;
    std::memcpy(reply_buffer, &record, sizeof record);
  }
  // Zero is the reply count, so send_echo can return this call directly.
  return 0;
}

}  // namespace

SocketKind probe() {
  static std::once_flag once;
  static SocketKind kind = SocketKind::kNone;
  // The descriptor is closed again when the lambda ends; only the kind is remembered.
  std::call_once(once, [] { const files::UniqueFd fd(OpenSocket(&kind)); });
  return kind;
}

EchoSocket* create_echo() {
  SocketKind kind;
  files::UniqueFd fd(OpenSocket(&kind));
  if (!fd) return nullptr;
  auto* socket = new EchoSocket;
  socket->fd = std::move(fd);
  socket->kind = kind;
  // Mixes process and object address so that identifiers tend to differ between processes and
  // between sockets of one process. They are not guaranteed unique; the sequence and sender are
  // compared as well.
  socket->id = static_cast<std::uint16_t>(::getpid() ^ reinterpret_cast<std::uintptr_t>(socket));
  return socket;
}

bool close_echo(EchoSocket* socket) {
  if (socket == nullptr) return false;
  delete socket;  // closes its descriptor
  return true;
}

std::uint32_t send_echo(EchoSocket* socket, std::uint32_t address, const void* request,
                        std::uint16_t size, const EchoOptions* options, void* reply_buffer,
                        std::uint32_t reply_size, std::uint32_t timeout_ms) {
  // These checks come before the buffer is used; NoReply tests it again, so a null or short one is
  // simply not written.
  if (socket == nullptr || reply_buffer == nullptr || reply_size < sizeof(EchoReply) ||
      (request == nullptr && size > 0)) {
    errno = EINVAL;
    return NoReply(reply_buffer, reply_size, kStatusGeneralFailure);
  }
  const EchoOptions defaults;
  if (!SetOptions(socket->fd.get(), options != nullptr ? *options : defaults)) {
    return NoReply(reply_buffer, reply_size, kStatusGeneralFailure);
  }

  // The first request carries 1, and 65535 is followed by 0. A late reply to an earlier request
  // has another number and is passed over.
  const std::uint16_t sequence = ++socket->sequence;
  // Sized for the largest 16-bit payload, so the copy below needs no bounds check; static per
  // thread, which keeps 64 KB off the stack.
  static thread_local std::uint8_t packet[sizeof(icmphdr) + 65535];
  icmphdr header{};
  header.type = ICMP_ECHO;
  header.un.echo.id = htons(socket->id);
  header.un.echo.sequence = htons(sequence);
  std::memcpy(packet, &header, sizeof header);
  if (size > 0) std::memcpy(packet + sizeof header, request, size);
  const std::size_t length = sizeof header + size;
  // The checksum field must still be zero here, as the header's initialisation left it, because
  // the sum covers it too. It occupies bytes 2 and 3.
  const std::uint16_t sum = Checksum(packet, length);
  packet[2] = static_cast<std::uint8_t>(sum >> 8);
  packet[3] = static_cast<std::uint8_t>(sum & 0xFF);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address;
  const auto start = Clock::now();
  if (::sendto(socket->fd.get(), packet, length, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) <
      0) {
    return NoReply(reply_buffer, reply_size, kStatusGeneralFailure);
  }

  const AwaitedReply awaited{socket->kind, socket->id, sequence, address};
  const auto deadline = start + std::chrono::milliseconds(timeout_ms);
  static thread_local std::uint8_t incoming[kMaxPacket];
  for (;;) {
    // The cast drops fractions: with 299.6 ms left it yields 299, and the added 1 makes poll wait
    // 300. Without that, the last fraction of a millisecond would spin on zero waits.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) break;
    pollfd pfd{socket->fd.get(), POLLIN, 0};
    // Waits in slices of at most a second, so that no time-out overflows poll's.
    const int wait_ms = left.count() >= 1000 ? 1000 : static_cast<int>(left.count()) + 1;
    const int ready = ::poll(&pfd, 1, wait_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;  // the deadline decides
    if (ready < 0) return NoReply(reply_buffer, reply_size, kStatusGeneralFailure);  // not a time-out
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = ::recvfrom(socket->fd.get(), incoming, sizeof incoming, 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    // An error or an empty packet does not end the request; the deadline still bounds the loop.
    if (got <= 0) continue;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Other traffic, such as our own request (type 8) seen by a raw socket on loopback, leads back
    // to the wait with the deadline unchanged.
    if (!take_echo_reply(incoming, static_cast<std::size_t>(got), from.sin_addr.s_addr, awaited,
                         static_cast<std::uint32_t>(elapsed.count()), reply_buffer, reply_size)) {
      continue;
    }
    return 1;
  }
  return NoReply(reply_buffer, reply_size, kStatusTimedOut);
}

}  // namespace platform::icmp
