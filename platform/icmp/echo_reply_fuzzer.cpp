// Fuzzes the reading of a packet an echo socket received: a packet is taken
// only when, past the IP header a raw socket adds, it is an echo reply with
// the awaited sequence (and, on a raw socket, identifier and sender); its
// record then tells its sender and holds as much of its data as the reply
// buffer has room for, and nothing is written past the buffer. A packet not
// taken leaves the buffer as it was.
//
// Input: a byte of flags (1: raw socket, 2: another sender than the host
// asked), two bytes of identifier, two of sequence, two of reply buffer room
// for data; the rest is the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/icmp/echo_reply.h"
#include "platform/icmp/icmp.h"

namespace icmp = platform::icmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const bool raw = (data[0] & 1) != 0;
  icmp::AwaitedReply awaited;
  awaited.kind = raw ? icmp::SocketKind::kRaw : icmp::SocketKind::kDatagram;
  awaited.id = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
  awaited.sequence = static_cast<std::uint16_t>(data[3] << 8 | data[4]);
  awaited.address = 0x0100007f;
  const std::uint32_t from = (data[0] & 2) != 0 ? 0x0200007f : awaited.address;
  const std::uint32_t reply_size = sizeof(icmp::EchoReply) + (data[5] << 8 | data[6]) % 2048;
  // A copy of its own, so that a read past the packet is caught.
  const std::vector<std::uint8_t> packet(data + 7, data + size);

  // Exactly the size given (malloc aligns for the record), filled with a mark.
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(reply_size));
  std::memset(buffer, 0xA5, reply_size);
  const bool taken =
      icmp::take_echo_reply(packet.data(), packet.size(), from, awaited, 7, buffer, reply_size);
  if (!taken) {
    for (std::uint32_t i = 0; i < reply_size; ++i) {
      if (buffer[i] != 0xA5) std::abort();
    }
    std::free(buffer);
    return 0;
  }

  const std::size_t ip_header = raw ? (packet.at(0) & 0x0F) * 4u : 0;
  if (raw && ip_header < 20) std::abort();
  if (packet.size() < ip_header + 8) std::abort();
  const std::uint8_t* message = packet.data() + ip_header;
  if (message[0] != 0 || (message[6] << 8 | message[7]) != awaited.sequence) std::abort();
  if (raw && ((message[4] << 8 | message[5]) != awaited.id || from != awaited.address)) std::abort();

  icmp::EchoReply record;
  std::memcpy(&record, buffer, sizeof record);
  const std::size_t data_size = packet.size() - ip_header - 8;
  const std::size_t room = reply_size - sizeof record;
  const std::size_t kept = data_size < room ? data_size : room;
  if (record.status != icmp::kStatusSuccess || record.address != from || record.round_trip_ms != 7 ||
      record.data != buffer + sizeof record || record.data_size != kept ||
      std::memcmp(record.data, message + 8, kept) != 0) {
    std::abort();
  }
  std::free(buffer);
  return 0;
}
