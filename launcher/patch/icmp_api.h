// The echo probe of the patch client.
//
// Implements: CIcmpApi, the process's handle on the ICMP echo service and its
// three entry points, bound once at process start when an echo socket can be
// opened; IcmpPing, one echo of 0x45 bytes that must come back unchanged.
// Without the service every ping fails with ERROR_FILE_NOT_FOUND, and the
// server choice falls back to the first patch address.
#pragma once

#include <cstdint>

#include "platform/icmp/icmp.h"

// Error codes IcmpPing leaves in IcmpLastError(), with their Windows values.
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_UNEXP_NET_ERR = 59;
inline constexpr int WSAHOST_NOT_FOUND = 11001;

struct sPingReply {
  std::uint32_t nAddress;        // IPv4, network order
  std::uint32_t nRoundTripTime;  // milliseconds
  std::uint32_t nStatus;
};

class CIcmpApi {
 public:
  using CreateFn = platform::icmp::EchoSocket* (*)();
  using SendEchoFn = std::uint32_t (*)(platform::icmp::EchoSocket*, std::uint32_t, const void*,
                                      std::uint16_t, const platform::icmp::EchoOptions*, void*,
                                      std::uint32_t, std::uint32_t);
  using CloseFn = bool (*)(platform::icmp::EchoSocket*);

  CIcmpApi();  // Load()
  ~CIcmpApi();
  CIcmpApi(const CIcmpApi&) = delete;
  CIcmpApi& operator=(const CIcmpApi&) = delete;

  // Binds the entry points when an echo socket can be opened; else leaves
  // the service absent. True when present.
  bool Load();
  void Free();
  bool IsLoaded() const { return m_hModule != nullptr; }

  // Non-null while the service is present (a stand-in for the module handle).
  const void* m_hModule = nullptr;
  CreateFn IcmpCreateFile = nullptr;
  SendEchoFn IcmpSendEcho = nullptr;
  CloseFn IcmpCloseHandle = nullptr;
};

// The one instance, loaded during static initialisation, before any window.
extern CIcmpApi g_IcmpApi;

inline constexpr int ICMP_DATA_BYTE = 0x45;

// Echo to HOST (dotted address or name). True only for exactly one reply
// whose DATA_SIZE bytes (below 256) are all 0x45; REPLY then holds its address,
// round-trip time and status. On failure IcmpLastError() says why.
bool IcmpPing(const char* host, sPingReply* reply, int ttl, int timeout_ms, int data_size,
              int tos, bool dont_fragment);

// The error of this thread's last failed IcmpPing.
int IcmpLastError();
