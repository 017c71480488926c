// Choice of the patch server: SelectServer (echo round-trip time, spread of
// clients by their own address) and ConnectServer (the chosen address must
// answer HTTP, else the first other one that does); FailoverServers, the
// others in the order of their echo times.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/patch/icmp_api.h"
#include "launcher/patch/patch_host.h"
#include "launcher/patch/update.h"
#include "platform/icmp/names.h"

namespace {

constexpr int kPingTtl = 30;
constexpr int kPingTimeoutMs = 5000;
constexpr int kPingDataSize = 32;
constexpr std::uint32_t kFastEnoughMs = 50;

// The start of the scan: the fourth octet of the local host's last address
// modulo COUNT, or 0 when that address cannot be had.
int StartIndex(int count) {
  char name[128];
  if (!platform::icmp::local_host_name(name, sizeof name)) return 0;
  const std::vector<std::uint32_t> addresses = platform::icmp::resolve_ipv4(name);
  if (addresses.empty()) return 0;
  const int fourth_octet = static_cast<int>(ntohl(addresses.back()) & 0xFF);
  return fourth_octet % count;
}

}  // namespace

void PatchAddressHost(const char (&url)[260], char (&host)[260]) {
  // "http://": the host follows the plain HTTP scheme prefix.
  constexpr std::size_t kSchemeLength = 7;
  host[0] = '\0';
  const std::size_t length = strnlen(url, 260);
  if (length <= kSchemeLength) return;
  const char* rest = url + kSchemeLength;
  const std::size_t rest_length = length - kSchemeLength;
  const char* colon = static_cast<const char*>(std::memchr(rest, ':', rest_length));
  const char* end = colon;
  if (end == nullptr) end = static_cast<const char*>(std::memchr(rest, '/', rest_length));
  const std::size_t host_length = end != nullptr ? static_cast<std::size_t>(end - rest) : rest_length;
  std::memcpy(host, rest, host_length);
  host[host_length] = '\0';
}

bool cQuorvanelUpdate::SelectServer() {
  // Winsock needs no start-up here: names and echo work at any time.
  int count = m_nPatchUrls;
  if (count < 0) count = 0;
  if (count > MAX_PATCH_URLS) count = MAX_PATCH_URLS;
  const int start = count > 1 ? StartIndex(count) : 0;

  for (std::int64_t& time : m_nEchoMs) time = kEchoNotMeasured;
  m_bFailoverOrdered = false;
  std::uint32_t best_time = 2147483647u;
  int best = -1;
  for (int i = 0; i < count; ++i) {
    const int k = (start + i) % count;
    char host[260];
    PatchAddressHost(m_szPatchUrl[k], host);
    sPingReply reply{};
    if (!IcmpPing(host, &reply, kPingTtl, kPingTimeoutMs, kPingDataSize, 0, false)) {
      WriteLogFlush("[WARNING] Ping Faild [%s]\n", host);
      m_nEchoMs[k] = kEchoFailed;
      continue;
    }
    m_nEchoMs[k] = reply.nRoundTripTime;
    if (reply.nRoundTripTime < best_time) {
      best_time = reply.nRoundTripTime;
      best = k;
      if (reply.nRoundTripTime < kFastEnoughMs) break;
    }
  }
  if (best < 0) best = 0;
  const char* chosen = count > 0 ? m_szPatchUrl[best] : "";
  std::snprintf(m_szServerUrl, sizeof m_szServerUrl, "%s", chosen);
  return true;
}

bool cQuorvanelUpdate::ConnectServer() {
  if (!SelectServer()) return false;
  if (m_nPatchUrls <= 0) return false;  // the version file named no patch server
  // The chosen address first, then the others, fastest echo first: a mirror
  // that is down may still answer echo. One that answers with a server
  // error (its backend down) is passed over too, but used when no other
  // answers at all, as any answer was once enough.
  std::string server_error;
  const auto answers = [&](const char* url) {
    long status = 0;
    std::string cause;
    if (!m_Net.CheckUrl(url, &status, &cause)) {
      WriteLogFlush("[WARNING] Update server does not answer [%s]: %s\n", url, cause.c_str());
      return false;
    }
    if (status < 500) return true;
    WriteLogFlush("[WARNING] Update server does not answer [%s]: HTTP %ld\n", url, status);
    if (server_error.empty()) server_error = url;
    return false;
  };
  const char* used = nullptr;
  if (answers(m_szServerUrl)) {
    used = m_szServerUrl;
  } else {
    for (const int k : FailoverServers()) {
      if (answers(m_szPatchUrl[k])) {
        used = m_szPatchUrl[k];
        break;
      }
    }
  }
  if (used == nullptr && !server_error.empty()) used = server_error.c_str();
  if (used == nullptr) return false;
  if (used != m_szServerUrl) {
    std::snprintf(m_szServerUrl, sizeof m_szServerUrl, "%s", used);
    m_bFailoverOrdered = false;  // the archives' other servers now include the first choice
  }
  WriteLogFlush("Update server [%s]\n", m_szServerUrl);
  return true;
}

const std::vector<int>& cQuorvanelUpdate::FailoverServers() {
  if (m_bFailoverOrdered) return m_FailoverOrder;
  m_bFailoverOrdered = true;
  m_FailoverOrder.clear();
  const int count = std::clamp<int>(m_nPatchUrls, 0, MAX_PATCH_URLS);
  for (int k = 0; k < count; ++k) {
    if (std::strcmp(m_szPatchUrl[k], m_szServerUrl) == 0) continue;
    if (m_nEchoMs[k] == kEchoNotMeasured) {
      // The server choice stopped at the first fast one; the rest are
      // measured now, once.
      char host[260];
      PatchAddressHost(m_szPatchUrl[k], host);
      sPingReply reply{};
      const bool answered = IcmpPing(host, &reply, kPingTtl, kPingTimeoutMs, kPingDataSize, 0, false);
      m_nEchoMs[k] = answered ? reply.nRoundTripTime : kEchoFailed;
    }
    m_FailoverOrder.push_back(k);
  }
  // Fastest first; those without an answer keep the version file's order.
  std::stable_sort(m_FailoverOrder.begin(), m_FailoverOrder.end(),
                   [this](int a, int b) { return m_nEchoMs[a] < m_nEchoMs[b]; });
  return m_FailoverOrder;
}
