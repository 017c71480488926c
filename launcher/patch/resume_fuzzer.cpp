// Fuzzes what an archive download does with a partial file it may go on
// from: which partial file is usable, the validator kept beside it, and the
// decision an answer's status and Content-Range make. A download continues
// only a partial file shorter than the archive, with an answer that holds
// exactly its missing bytes; it starts over only on a whole answer; the
// validator it keeps is one the next attempt accepts and never a weak ETag.
//
// Input: lines "partial bytes", "archive size", "status", "Content-Range",
// "ETag", "Last-Modified"; the rest of the input is the guard file's text.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/patch/partial_download.h"

namespace {

// The next line of INPUT, taken off it.
std::string_view TakeLine(std::string_view& input) {
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

std::int64_t Number(std::string_view text) {
  return std::strtoll(std::string(text.substr(0, 24)).c_str(), nullptr, 10);
}

bool Sendable(std::string_view value) {
  if (value.empty() || value.size() > 256) return false;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::int64_t partial = Number(TakeLine(input));
  const std::int64_t archive_size = Number(TakeLine(input));
  const long status = static_cast<long>(Number(TakeLine(input)));
  const std::string_view content_range = TakeLine(input);
  const std::string_view etag = TakeLine(input);
  const std::string_view last_modified = TakeLine(input);
  const std::string_view guard = input;

  const std::int64_t usable = UsablePartialBytes(partial, archive_size, guard);
  if (usable != 0 && (usable != partial || partial <= 0 || partial >= archive_size || !Sendable(guard))) {
    std::abort();
  }

  const std::string validator = ValidatorFrom(etag, last_modified);
  if (!validator.empty()) {
    if (validator != etag && validator != last_modified) std::abort();
    if (validator == etag && etag.starts_with("W/") && validator != last_modified) std::abort();
    // What is written to the guard file must be taken back from it.
    if (UsablePartialBytes(1, 2, validator) != 1) std::abort();
  }

  switch (DecideResume(partial, status, content_range, archive_size)) {
    case ResumeDecision::kContinue: {
      if (status != 206 || partial <= 0 || partial >= archive_size) std::abort();
      // The part holds exactly the bytes from the partial file's end to the
      // archive's end, and says nothing else.
      long long first = -1, last = -1, total = -1;
      int end = 0;
      const std::string text(content_range);
      if (std::sscanf(text.c_str(), "bytes %lld-%lld/%lld%n", &first, &last, &total, &end) != 3 ||
          static_cast<std::size_t>(end) != text.size()) {
        std::abort();
      }
      if (first != partial || last != archive_size - 1 || total != archive_size) std::abort();
      break;
    }
    case ResumeDecision::kStartOver:
      if (status == 206 || !content_range.empty()) std::abort();
      break;
    case ResumeDecision::kRefuse:
      break;
  }
  return 0;
}
