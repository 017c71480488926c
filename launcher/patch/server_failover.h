// The other patch servers of a run, for an archive the chosen one cannot
// deliver.
//
// Implements: ServerFailover, the echo times of the version file's patch
// servers as the server choice measured them, and from them the order in
// which an archive is tried on the others: fastest echo first, those that did
// not answer echo last, the version file's order among equals. Servers the
// choice did not measure (it stops at the first fast one) are measured once,
// when the order is first needed; the order is made once per chosen server.
// EchoMs, the echo probe of a patch server's host that both use.
//
// Does not implement: the server choice and its HTTP check (SelectServer,
// ConnectServer in select_server.cpp), the fetches (the download loop).
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

// Patch addresses a version file may give; a further one ends its reading.
inline constexpr int MAX_PATCH_URLS = 16;

// The echo round trip to HOST in milliseconds;
// ServerFailover::kEchoFailed when no echo comes back.
std::int64_t EchoMs(const char* host);

class ServerFailover {
 public:
  static constexpr std::int64_t kEchoNotMeasured = -1;
  static constexpr std::int64_t kEchoFailed = INT64_MAX;

  // Over the owner's fields: ADDRESSES, COUNT of them in use, CHOSEN the one
  // in use, read at each use.
  ServerFailover(const char (&addresses)[MAX_PATCH_URLS][260], const std::int32_t& count,
                 const char (&chosen)[260])
      : addresses_(addresses), count_(count), chosen_(chosen) {}
  ServerFailover(const ServerFailover&) = delete;
  ServerFailover& operator=(const ServerFailover&) = delete;

  // A new run, or a new server choice: no echo time known, no order made.
  void Reset();
  // SERVER (an index into the addresses) answered echo in MS (kEchoFailed:
  // not at all).
  void set_echo_ms(int server, std::int64_t ms) { echo_ms_[server] = ms; }
  std::int64_t echo_ms(int server) const { return echo_ms_[server]; }
  // The chosen address changed: the order is made again when next asked for,
  // with the echo times known.
  void ChoiceChanged() { ordered_ = false; }

  // The servers other than the chosen one (indexes into the addresses),
  // fastest echo first.
  const std::vector<int>& Servers();

 private:
  const char (&addresses_)[MAX_PATCH_URLS][260];
  const std::int32_t& count_;
  const char (&chosen_)[260];
  std::int64_t echo_ms_[MAX_PATCH_URLS] = {};
  std::vector<int> order_;
  bool ordered_ = false;
};
