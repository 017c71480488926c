/*
 * Decides whether one received packet is the echo reply that send_echo waits for and, if so, turns
 * it into a record. Every check comes before the first write, so a refused packet leaves the reply
 * buffer untouched and send_echo can go on waiting with it. An accepted one puts its data behind
 * the space of the EchoReply, then the record itself.
 */
#include "platform/icmp/echo_reply.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>

#include <algorithm>
#include <cstring>

namespace platform::icmp {

bool take_echo_reply(const std::uint8_t* packet, std::size_t size, std::uint32_t from,
                     const AwaitedReply& awaited, std::uint32_t round_trip_ms, void* reply_buffer,
                     std::uint32_t reply_size) {
  if (size == 0) return false;
  const std::uint8_t* icmp = packet;
  std::size_t icmp_size = size;
  if (awaited.kind == SocketKind::kRaw) {
    // A raw socket delivers the IP header too; the kernel's is never shorter than 20 bytes.
    const std::size_t ip_header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    // A first byte of 0x45 gives 5 * 4 = 20 header bytes, so a 60-byte packet leaves 40: 8 of ICMP
    // header and 32 of data.
    if (ip_header < sizeof(iphdr) || icmp_size < ip_header) return false;
    icmp += ip_header;
    icmp_size -= ip_header;
  }
  if (icmp_size < sizeof(icmphdr)) return false;
  icmphdr reply{};
  std::memcpy(&reply, icmp, sizeof reply);
  if (reply.type != ICMP_ECHOREPLY || ntohs(reply.un.echo.sequence) != awaited.sequence) return false;
  // The kernel filters datagram sockets by identifier; raw ones see all.
  if (awaited.kind == SocketKind::kRaw &&
      (ntohs(reply.un.echo.id) != awaited.id || from != awaited.address)) {
    return false;
  }

  const std::size_t data_size = icmp_size - sizeof(icmphdr);
  // Would wrap for a buffer smaller than the record; send_echo refuses such sizes beforehand.
  const std::size_t room = reply_size - sizeof(EchoReply);
  // The 0xFFFF cap keeps the count within the 16-bit data_size.
  const std::size_t kept = std::min({data_size, room, std::size_t{0xFFFF}});
  auto* bytes = static_cast<std::uint8_t*>(reply_buffer);
  std::memcpy(bytes + sizeof(EchoReply), icmp + sizeof(icmphdr), kept);
  EchoReply record{};
  record.address = from;
  record.status = kStatusSuccess;
  record.round_trip_ms = round_trip_ms;
  record.data_size = static_cast<std::uint16_t>(kept);
  record.data = bytes + sizeof(EchoReply);
  std::memcpy(reply_buffer, &record, sizeof record);
  return true;
}

}  // namespace platform::icmp
