// Requests sent ahead of their turn.
//
// Implements: SentAheadRequests, the requests the download loop sends for
// the next archives while earlier ones are read and unpacked, in the order
// they were sent, and the rule by which a fetch takes one as its first
// attempt: the same address, asked for what the request was sent with (the
// whole body, fresh from the server, the full time-out budget). A request an
// attempt does not take stays for a later one only when it is for another
// address; one for the attempt's address that asks for something else is
// closed, as no later attempt asks for less.
//
// Does not implement: sending within the session's open limit (the session
// refuses what does not fit) or waiting for the answers (the fetch does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/http/http.h"

class SentAheadRequests {
 public:
  // What an attempt asks for.
  struct Ask {
    bool reload = true;
    std::int64_t range_from = 0;    // more than 0: only the rest of a body
    std::int64_t time_left_ms = 0;  // of the address's time-out budget
  };

  // Sends the request for URL on SESSION now, fresh, bounded by BUDGET_MS
  // (the full time-out budget of an address); false when the session
  // refuses it (its open limit is reached).
  bool Send(platform::http::Session& session, std::string url, std::int64_t budget_ms);
  // The request sent for URL (the first one sent, when several were), out of
  // the list, when ASK is what it was sent with; null otherwise, with that
  // request closed.
  std::unique_ptr<platform::http::Request> Take(const std::string& url, const Ask& ask);
  // Closes every request not taken.
  void Clear() { sent_.clear(); }
  std::size_t size() const { return sent_.size(); }

 private:
  struct Sent {
    std::string url;
    std::int64_t budget_ms;
    std::unique_ptr<platform::http::Request> request;
  };
  std::deque<Sent> sent_;  // in the order they were sent
};
