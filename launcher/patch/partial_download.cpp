/*
 * Keeps an interrupted download resumable through a part file and a guard file beside the target,
 * the guard holding the server's validator for those bytes. FindPartialDownload accepts the pair
 * only if both are usable and otherwise deletes both. Once a response arrives, DecideResume checks
 * its status and Content-Range against the partial size to choose between continuing, starting
 * over and refusing.
 */
#include "launcher/patch/partial_download.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/files/files.h"
#include "platform/files/unique_file.h"
#include "platform/http/http.h"

namespace {

constexpr std::size_t kMaxValidator = 256;

bool IsSendable(std::string_view value) {
  // Control characters, line breaks included, have no place in a header value. The cast matters
  // where char is signed, since bytes from 0x80 up would otherwise compare as negative.
  return !value.empty() && value.size() <= kMaxValidator && std::none_of(value.begin(), value.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// The whole of TEXT as a number of at most 18 digits.
bool ReadNumber(std::string_view text, std::int64_t& value) {
  // Eighteen digits always fit in an int64, whose maximum has nineteen.
  if (text.empty() || text.size() > 18) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

PartialDownload FindPartialDownload(const std::string& path, std::int64_t size) {
  PartialDownload partial;
  partial.part_path = platform::files::resolve(path + kPartialSuffix);
  partial.guard_path = platform::files::resolve(path + kGuardSuffix);
  struct stat info {};
  if (::stat(partial.part_path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (platform::files::UniqueFile guard(std::fopen(partial.guard_path.c_str(), "rb")); guard) {
      // The spare byte exposes an overlong guard: it reads as 257 bytes and IsSendable rejects it,
      // instead of passing cut to 256.
      char text[kMaxValidator + 1];
      const std::size_t got = std::fread(text, 1, sizeof text, guard.get());
      guard.reset();
      partial.validator.assign(text, got);
      partial.bytes = UsablePartialBytes(info.st_size, size, partial.validator);
      if (partial.bytes > 0) return partial;
    }
  }
  // Either half is worthless alone, so both go. The paths stay set in the result for a fresh
  // download.
  DiscardPartialDownload(partial);
  partial.validator.clear();
  return partial;
}

std::int64_t UsablePartialBytes(std::int64_t part_size, std::int64_t size, std::string_view validator) {
  // With size 1000, a part of 400 gives 400, while one of 1000 or more gives 0.
  return part_size > 0 && part_size < size && IsSendable(validator) ? part_size : 0;
}

void DiscardPartialDownload(const PartialDownload& partial) {
  platform::files::delete_file(partial.part_path);
  platform::files::delete_file(partial.guard_path);
}

bool WriteGuard(const PartialDownload& partial, const std::string& validator) {
  platform::files::UniqueFile guard(std::fopen(partial.guard_path.c_str(), "wb"));
  if (!guard) return false;
  const bool written = std::fwrite(validator.data(), 1, validator.size(), guard.get()) == validator.size();
  // Closing comes first so that it happens even after a short write; buffered data may fail only
  // at this point.
  return guard.close() && written;
}

std::string ValidatorOf(const platform::http::Request& request) {
  return ValidatorFrom(request.header("ETag"), request.header("Last-Modified"));
}

std::string ValidatorFrom(std::string_view etag, std::string_view last_modified) {
  // A weak ETag ("W/...") may not guard a range.
  if (IsSendable(etag) && !etag.starts_with("W/")) return std::string(etag);
  return IsSendable(last_modified) ? std::string(last_modified) : std::string();
}

bool ContinuesAt(std::string_view content_range, std::int64_t from, std::int64_t size) {
  constexpr std::string_view kUnit = "bytes ";
  if (!content_range.starts_with(kUnit)) return false;
  content_range.remove_prefix(kUnit.size());
  const std::size_t dash = content_range.find('-');
  const std::size_t slash = content_range.find('/');
  // The order check keeps the length slash - dash - 1 from wrapping around.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  std::int64_t first = 0, last = 0, total = 0;
  return ReadNumber(content_range.substr(0, dash), first) &&
         ReadNumber(content_range.substr(dash + 1, slash - dash - 1), last) &&
         ReadNumber(content_range.substr(slash + 1), total) && first == from && total == size && last == size - 1;
}

ResumeDecision DecideResume(std::int64_t partial_bytes, long status, std::string_view content_range,
                            std::int64_t size) {
  if (partial_bytes > 0 && status == 206) {
    const bool continues = partial_bytes < size && ContinuesAt(content_range, partial_bytes, size);
    return continues ? ResumeDecision::kContinue : ResumeDecision::kRefuse;
  }
  // A full reply makes the partial bytes unnecessary. A 206 without a partial falls through to
  // refusal.
  if (status != 206 && content_range.empty()) return ResumeDecision::kStartOver;
  return ResumeDecision::kRefuse;
}
