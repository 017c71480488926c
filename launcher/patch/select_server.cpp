// Choice of the patch server: SelectServer (echo round-trip time, spread of
// clients by their own address) and ConnectServer (the chosen address must
// answer HTTP, else the first other one that does, in the failover order of
// server_failover.h).
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app/update_log.h"
#include "launcher/patch/patch_host.h"
#include "launcher/patch/update.h"
#include "platform/icmp/names.h"

namespace {

constexpr std::int64_t kFastEnoughMs = 50;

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

  m_Failover.Reset();
  std::int64_t best_time = 2147483647;
  int best = -1;
  for (int i = 0; i < count; ++i) {
    const int k = (start + i) % count;
    char host[260];
    PatchAddressHost(m_szPatchUrl[k], host);
    const std::int64_t echo = EchoMs(host);
    m_Failover.set_echo_ms(k, echo);
    if (echo == ServerFailover::kEchoFailed) {
      WriteLogFlush("[WARNING] Ping Faild [%s]\n", host);
      continue;
    }
    if (echo < best_time) {
      best_time = echo;
      best = k;
      if (echo < kFastEnoughMs) break;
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
    for (const int k : m_Failover.Servers()) {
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
    m_Failover.ChoiceChanged();  // the archives' other servers now include the first choice
  }
  WriteLogFlush("Update server [%s]\n", m_szServerUrl);
  return true;
}
