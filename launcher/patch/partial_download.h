// An archive download that a run has begun but not finished, and going on
// with it.
//
// An archive fetched into its file is written to its path + kPartialSuffix;
// the server's validator of it (a strong ETag, else Last-Modified) is kept
// in its path + kGuardSuffix, so that the next attempt, in this run or the
// next, asks only for the rest ("Range" from the partial file's size,
// guarded by "If-Range" with the validator) and starts over when the server
// sends the whole file instead. Both names are reserved: quorvanel-mkpatch
// never gives a client file such a name beside an archive, and a run removes
// those of current files (BuildDownloadList's leftovers).
//
// Implements: the names, finding a usable partial download, the validator of
// an answer, reading a Content-Range, what an answer does with a partial
// download, and the guard file. Does not implement: the transfer
// (CNetHttp::FetchArchive).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/patch/patch_format.h"

namespace platform::http {
class Request;
}

inline constexpr const char* kPartialSuffix = patch_format::kPartialSuffix;
inline constexpr const char* kGuardSuffix = patch_format::kGuardSuffix;

struct PartialDownload {
  std::string part_path;   // the bytes so far
  std::string guard_path;  // the validator they came with
  std::int64_t bytes = 0;  // 0: nothing to go on from
  std::string validator;
};

// The partial download of the archive at PATH (resolved), for an archive of
// exactly SIZE bytes: BYTES and VALIDATOR set when both files are there, the
// validator is one a request may carry, and fewer than SIZE bytes were
// fetched. Otherwise BYTES is 0 and whatever was there is removed.
PartialDownload FindPartialDownload(const std::string& path, std::int64_t size);

// The bytes of a partial file of PART_SIZE bytes that a download of an
// archive of SIZE bytes may go on from with VALIDATOR: PART_SIZE when it is
// above 0 and below SIZE and the validator is one a request may carry, else 0.
std::int64_t UsablePartialBytes(std::int64_t part_size, std::int64_t size, std::string_view validator);

// Removes both files.
void DiscardPartialDownload(const PartialDownload& partial);

// Keeps VALIDATOR beside the partial file; false when it cannot be written.
bool WriteGuard(const PartialDownload& partial, const std::string& validator);

// What an If-Range may carry for REQUEST's answer: its ETag when it is a
// strong one, else its Last-Modified; empty when it has neither, or when
// the value is longer than 256 bytes or holds a control character.
std::string ValidatorOf(const platform::http::Request& request);
// The same from the two header values.
std::string ValidatorFrom(std::string_view etag, std::string_view last_modified);

// True when CONTENT_RANGE ("bytes FROM-LAST/TOTAL") continues a download at
// FROM up to its end, and TOTAL is SIZE.
bool ContinuesAt(std::string_view content_range, std::int64_t from, std::int64_t size);

enum class ResumeDecision {
  kContinue,   // the answer holds the rest of the partial file, up to SIZE bytes
  kStartOver,  // the answer holds the whole file: the partial one goes
  kRefuse,     // neither: the partial file goes and the attempt fails
};

// What an answer of STATUS with CONTENT_RANGE (empty when it has none) does
// with a partial download of PARTIAL_BYTES bytes (0: the whole file was
// asked for) of an archive of SIZE bytes. Only a 206 that continues the
// partial file at its end (ContinuesAt) continues it, and only when it is
// shorter than SIZE; any other part is refused, any whole answer starts
// over.
ResumeDecision DecideResume(std::int64_t partial_bytes, long status, std::string_view content_range,
                            std::int64_t size);
