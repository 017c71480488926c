#include "launcher/patch/server_failover.h"

#include <algorithm>
#include <cstring>

#include "launcher/patch/icmp_api.h"
#include "launcher/patch/patch_host.h"

namespace {

constexpr int kPingTtl = 30;
constexpr int kPingTimeoutMs = 5000;
constexpr int kPingDataSize = 32;

}  // namespace

std::int64_t EchoMs(const char* host) {
  sPingReply reply{};
  if (!IcmpPing(host, &reply, kPingTtl, kPingTimeoutMs, kPingDataSize, 0, false)) {
    return ServerFailover::kEchoFailed;
  }
  return reply.nRoundTripTime;
}

void ServerFailover::Reset() {
  for (std::int64_t& time : echo_ms_) time = kEchoNotMeasured;
  ordered_ = false;
}

const std::vector<int>& ServerFailover::Servers() {
  if (ordered_) return order_;
  ordered_ = true;
  order_.clear();
  const int count = std::clamp<int>(count_, 0, MAX_PATCH_URLS);
  for (int k = 0; k < count; ++k) {
    if (std::strcmp(addresses_[k], chosen_) == 0) continue;
    if (echo_ms_[k] == kEchoNotMeasured) {
      // The server choice stopped at the first fast one; the rest are
      // measured now, once.
      char host[260];
      PatchAddressHost(addresses_[k], host);
      echo_ms_[k] = EchoMs(host);
    }
    order_.push_back(k);
  }
  // Fastest first; those without an answer keep the version file's order.
  std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) { return echo_ms_[a] < echo_ms_[b]; });
  return order_;
}
