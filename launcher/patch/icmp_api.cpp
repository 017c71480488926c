// CIcmpApi and IcmpPing.
#include "launcher/patch/icmp_api.h"

#include <cstring>
#include <vector>

#include "platform/icmp/names.h"

namespace {

thread_local int t_last_error = ERROR_SUCCESS;

bool Fail(int error) {
  t_last_error = error;
  return false;
}

// Stands for the module handle: any non-null address.
const char kModuleTag = 0;

}  // namespace

CIcmpApi g_IcmpApi;

CIcmpApi::CIcmpApi() { Load(); }

CIcmpApi::~CIcmpApi() { Free(); }

// Frees first, so a repeated load whose probe finds no socket leaves nothing bound from before.
// The tag and the three pointers are set together, so IsLoaded() answers for all of them.
bool CIcmpApi::Load() {
  Free();
  if (platform::icmp::probe() == platform::icmp::SocketKind::kNone) return false;
  m_hModule = &kModuleTag;
  IcmpCreateFile = &platform::icmp::create_echo;
  IcmpSendEcho = &platform::icmp::send_echo;
  IcmpCloseHandle = &platform::icmp::close_echo;
  return true;
}

void CIcmpApi::Free() {
  m_hModule = nullptr;
  IcmpCreateFile = nullptr;
  IcmpSendEcho = nullptr;
  IcmpCloseHandle = nullptr;
}

int IcmpLastError() { return t_last_error; }

bool IcmpPing(const char* host, sPingReply* reply, int ttl, int timeout_ms, int data_size,
              int tos, bool dont_fragment) {
  if (!g_IcmpApi.IsLoaded()) return Fail(ERROR_FILE_NOT_FOUND);
  // The 255 limit is the size of the request array below, and it keeps the later cast of data_size
  // to 16 bits lossless.
  if (host == nullptr || reply == nullptr || data_size < 0 || data_size > 255 || timeout_ms < 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }

  std::uint32_t address = platform::icmp::parse_address(host);
  // Not a dotted address, so HOST is looked up as a name and the first address found is used.
  if (address == platform::icmp::kAddressNone) {
    const std::vector<std::uint32_t> addresses = platform::icmp::resolve_ipv4(host);
    if (addresses.empty()) return Fail(WSAHOST_NOT_FOUND);
    address = addresses.front();
  }

  platform::icmp::EchoSocket* echo = g_IcmpApi.IcmpCreateFile();
  if (echo == nullptr) return Fail(ERROR_FILE_NOT_FOUND);

  platform::icmp::EchoOptions options;
  options.ttl = static_cast<std::uint8_t>(ttl);
  options.tos = static_cast<std::uint8_t>(tos);
  options.dont_fragment = dont_fragment;
  std::uint8_t request[255];
  std::memset(request, ICMP_DATA_BYTE, sizeof request);
  alignas(platform::icmp::EchoReply) std::uint8_t buffer[platform::icmp::reply_buffer_size(255)];

  const std::uint32_t replies =
      g_IcmpApi.IcmpSendEcho(echo, address, request, static_cast<std::uint16_t>(data_size), &options,
                             buffer, static_cast<std::uint32_t>(platform::icmp::reply_buffer_size(
                                         static_cast<std::size_t>(data_size))),
                             static_cast<std::uint32_t>(timeout_ms));
  platform::icmp::EchoReply record;
  std::memcpy(&record, buffer, sizeof record);
  bool ok = replies == 1;
  int error = ok ? ERROR_SUCCESS : static_cast<int>(record.status);
  if (ok) {
    // Every byte must have come back as sent.
    bool intact = record.data_size == data_size;
    // Testing intact first means a reply of another length is rejected without reading its bytes,
    // and the first wrong byte ends the loop. With data_size 0 an empty reply passes.
    for (int i = 0; intact && i < data_size; ++i) intact = record.data[i] == ICMP_DATA_BYTE;
    if (!intact) {
      ok = false;
      error = ERROR_UNEXP_NET_ERR;
    }
  }
  // No return stands between the null check on echo and this call, so success and failure both
  // close the socket.
  g_IcmpApi.IcmpCloseHandle(echo);
  if (!ok) return Fail(error);

  // Written only now, so a failed ping leaves the caller's REPLY as it was.
  reply->nAddress = record.address;
  reply->nRoundTripTime = record.round_trip_ms;
  reply->nStatus = record.status;
  // A success clears the reason too: IcmpLastError() then gives 0, not an older failure.
  t_last_error = ERROR_SUCCESS;
  return true;
}
