/*
 * Sums the time-outs of one URL: LeftMs selects the URL, BeginAttempt notes start and limit, and
 * ChargeTimeout adds to the sum.
 */
#include "launcher/patch/timeout_budget.h"

#include <algorithm>

std::int64_t TimeoutBudget::LeftMs(const std::string& url) {
  if (url != url_) {
    url_ = url;
    spent_ms_ = 0;
  }
  return full_ms_ - spent_ms_;
}

void TimeoutBudget::BeginAttempt(std::int64_t limit_ms, Clock::time_point now) {
  attempt_start_ = now;
  attempt_limit_ms_ = limit_ms;
}

void TimeoutBudget::ChargeTimeout(Clock::time_point now) {
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(now - attempt_start_);
  // With a limit of 5000, an attempt noticed as timed out after 5200 ms costs 5000.
  spent_ms_ += std::min<std::int64_t>(took.count(), attempt_limit_ms_);
}

void TimeoutBudget::Reset() {
  url_.clear();
  spent_ms_ = 0;
}
