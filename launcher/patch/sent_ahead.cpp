/*
 * Holds requests started before their turn and hands one over when a fetch asks for the same URL
 * on the same terms.
 */
#include "launcher/patch/sent_ahead.h"

#include <algorithm>
#include <limits>
#include <utility>

bool SentAheadRequests::Send(platform::http::Session& session, std::string url, std::int64_t budget_ms) {
  // A budget above the int range is capped for the session, while sent_ keeps the full value for
  // Take to compare.
  const int limit = static_cast<int>(std::min<std::int64_t>(budget_ms, std::numeric_limits<int>::max()));
  platform::http::Failure failure;
  auto request = session.start_url(url, {.reload = true, .time_limit_ms = limit}, &failure);
  if (!request) return false;
  sent_.push_back({std::move(url), budget_ms, std::move(request)});
  return true;
}

std::unique_ptr<platform::http::Request> SentAheadRequests::Take(const std::string& url, const Ask& ask) {
  const auto it = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& sent) { return sent.url == url; });
  if (it == sent_.end()) return nullptr;
  std::unique_ptr<platform::http::Request> request = std::move(it->request);
  // Sent with 5000, an ask with 4999 left already differs; the entry is erased either way.
  const bool same = ask.reload && ask.range_from <= 0 && ask.time_left_ms == it->budget_ms;
  sent_.erase(it);
  if (!same) return nullptr;
  return request;
}
