// The time one address may lose to time-outs.
//
// Implements: TimeoutBudget, the patch client's bound on the time-outs of
// one address over all its attempts, those of its callers' retries
// included: each attempt that times out costs the time it took, up to the
// limit it was given. A new address starts a new budget, and so does the
// next transfer of an address after one of it succeeded.
//
// Does not implement: the time bounds of one request (platform/http) or the
// retry rules (CNetHttp).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class TimeoutBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // FULL_MS: what an address starts with.
  explicit TimeoutBudget(std::int64_t full_ms) : full_ms_(full_ms) {}

  std::int64_t full_ms() const { return full_ms_; }
  // For addresses that start from now on.
  void set_full_ms(std::int64_t full_ms) { full_ms_ = full_ms; }

  // Milliseconds URL has left; an address other than the last one asked
  // about starts with the full budget.
  std::int64_t LeftMs(const std::string& url);
  // Time-outs charged to the address asked about last.
  std::int64_t spent_ms() const { return spent_ms_; }

  // An attempt allowed LIMIT_MS begins at NOW.
  void BeginAttempt(std::int64_t limit_ms, Clock::time_point now = Clock::now());
  // The attempt begun last timed out at NOW: its time is charged, at most
  // its limit.
  void ChargeTimeout(Clock::time_point now = Clock::now());

  // A transfer succeeded (or a new session began): the next one starts with
  // the full budget, whatever its address.
  void Reset();

 private:
  std::int64_t full_ms_;
  std::string url_;  // the address the budget counts for
  std::int64_t spent_ms_ = 0;
  Clock::time_point attempt_start_;
  std::int64_t attempt_limit_ms_ = 0;
};
