// Telling the awaited echo reply among the packets an echo socket receives.
//
// Implements: the check of one received packet (the IP header a raw socket
// adds, the ICMP type, sequence, and for raw sockets identifier and sender)
// and its record in a reply buffer as send_echo returns it. Does not
// implement: sockets, sending, waiting (icmp.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/icmp/icmp.h"

namespace platform::icmp {

// What send_echo waits for: a datagram socket's kernel filters by the
// identifier, a raw socket sees every ICMP packet of the host.
struct AwaitedReply {
  SocketKind kind = SocketKind::kNone;
  std::uint16_t id = 0;  // raw sockets only
  std::uint16_t sequence = 0;
  std::uint32_t address = 0;  // raw sockets only: the host asked, network order
};

// When PACKET (SIZE bytes as recvfrom gave them, from FROM in network order)
// is the AWAITED reply, writes its record and as much of its data as fits
// into REPLY_BUFFER (REPLY_SIZE bytes, at least sizeof(EchoReply), aligned
// for it) and returns true; false leaves the buffer alone.
bool take_echo_reply(const std::uint8_t* packet, std::size_t size, std::uint32_t from,
                     const AwaitedReply& awaited, std::uint32_t round_trip_ms, void* reply_buffer,
                     std::uint32_t reply_size);

}  // namespace platform::icmp
