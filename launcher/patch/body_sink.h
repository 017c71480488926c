// Where the body of an answer goes.
//
// Implements: ReceiveBody, the copy of a body block by block with its size
// cap; OutputFile, a file written in whole blocks that sees every failure of
// the disk; and the two places an archive's body goes: MemorySink (bytes in
// memory) and PartialFileSink (its file in the game folder, through its
// partial download, so that an attempt cut short is continued by the next).
//
// Does not implement: opening the request, retries, the log of what ended a
// body, progress (CNetHttp); the partial download's files and rules
// (partial_download.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "launcher/patch/partial_download.h"
#include "platform/files/unique_file.h"
#include "platform/http/http.h"

// The rest of a body from FROM on, guarded by IF_RANGE; FROM 0: all of it.
struct RangeRequest {
  std::int64_t from = 0;
  std::string if_range = {};
};

enum class BodyResult { kComplete, kReceiveFailed, kWriteFailed, kOverCap };

inline constexpr std::size_t kBodyBlockSize = 10240;  // bytes per read and write

// Copies the body of REQUEST into OUTPUT (Write and Close as OutputFile's)
// block by block; after every block, the empty last one included, ON_BLOCK
// gets the bytes received so far. A body of more than CAP bytes ends the copy
// before the block that passes the cap is written, or before any block when
// its announced length is longer. OUTPUT is closed only after a whole body.
template <std::size_t kBlock = kBodyBlockSize, typename Output, typename OnBlock>
BodyResult ReceiveBody(platform::http::Request& request, Output& output, std::int64_t cap, OnBlock on_block) {
  if (request.content_length() > cap) return BodyResult::kOverCap;
  char block[kBlock];
  std::int64_t total = 0;
  for (;;) {
    std::size_t ready = 0;
    if (!request.bytes_available(&ready, kBlock)) return BodyResult::kReceiveFailed;
    std::size_t got = 0;
    if (!request.read(block, std::min(ready, kBlock), &got)) return BodyResult::kReceiveFailed;
    if (total + static_cast<std::int64_t>(got) > cap) return BodyResult::kOverCap;
    if (output.Write(block, got) != got) return BodyResult::kWriteFailed;
    total += static_cast<std::int64_t>(got);
    on_block(total);
    if (got == 0) break;
  }
  return output.Close() ? BodyResult::kComplete : BodyResult::kWriteFailed;
}

// "Can't write PATH: REASON" of errno ERROR.
std::string CantWrite(const std::string& path, int error);

// A file written in whole blocks; every failure of the disk is seen, with
// its errno. PATH is already resolved against what exists.
class OutputFile {
 public:
  // APPEND: the bytes go after those the file holds.
  explicit OutputFile(const std::string& path, bool append = false);
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return static_cast<bool>(file_); }
  const std::string& path() const { return path_; }
  // The errno of the failure that made the file unusable.
  int error() const { return error_; }
  // Bytes written: fewer than SIZE on a failure.
  std::size_t Write(const char* data, std::size_t size);
  // False when the last buffered bytes could not be written.
  bool Close();
  // Closes the file and deletes what was written of it; a path that is no
  // plain file (a device such as /dev/full) is only closed.
  void Discard();

 private:
  std::string path_;
  platform::files::UniqueFile file_;
  bool regular_ = false;
  int error_ = 0;
};

// Where an archive's body goes: ReceiveBody's output, readied for the
// answer before the body and told how the body ended.
class BodySink {
 public:
  virtual ~BodySink() = default;

  // What the request asks for: the whole body, or the rest of what the sink
  // holds.
  virtual RangeRequest range() const { return {}; }
  // Readies the sink for ANSWER's body; false with failure() when it cannot
  // take it.
  virtual bool Begin(const platform::http::Request& answer) = 0;
  // The bytes held before the body's first one.
  virtual std::int64_t offset() const { return 0; }
  virtual std::size_t Write(const char* data, std::size_t size) = 0;
  virtual bool Close() = 0;
  // What the fetch ends with, the body having ended with RESULT: a whole
  // body that cannot be put in place is a failed write.
  virtual BodyResult Finish(BodyResult result) = 0;

  // Why Begin failed, or why the body could not be written: for LastFailure.
  const std::string& failure() const { return failure_; }

 protected:
  std::string failure_;
};

// A body kept in memory. The bytes keep their capacity from one body to the
// next and are empty after a failure.
class MemorySink final : public BodySink {
 public:
  // BYTES is emptied now; CAP bounds what is reserved for an announced body.
  MemorySink(std::string& bytes, std::int64_t cap) : bytes_(bytes), cap_(cap) { bytes_.clear(); }

  bool Begin(const platform::http::Request& answer) override;
  std::size_t Write(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    return size;
  }
  bool Close() override { return true; }
  BodyResult Finish(BodyResult result) override;

 private:
  std::string& bytes_;
  std::int64_t cap_;
};

// An archive fetched from URL into its file PATH (resolved) through its
// partial download: what an earlier attempt left is asked for no more when
// the answer continues it, and the file is replaced only by a whole body.
// What a broken connection or a time-out cut short stays for the next
// attempt; a body over its cap, one that cannot be written or an answer that
// does not continue the partial file start over.
class PartialFileSink final : public BodySink {
 public:
  // EXPECTED_SIZE: the archive's listed size (0: none, nothing is continued).
  PartialFileSink(std::string path, int expected_size, std::string url);

  RangeRequest range() const override { return {partial_.bytes, partial_.validator}; }
  bool Begin(const platform::http::Request& answer) override;
  std::int64_t offset() const override { return offset_; }
  std::size_t Write(const char* data, std::size_t size) override { return file_->Write(data, size); }
  bool Close() override { return file_->Close(); }
  BodyResult Finish(BodyResult result) override;

 private:
  // Whether ANSWER continues the partial download (offset_ its bytes) or
  // begins it anew (offset_ 0, the guard written); false when it does
  // neither, with the partial download removed.
  bool ContinuePartial(const platform::http::Request& answer);
  // The partial file renamed over the archive's file.
  BodyResult PutInPlace();

  std::string path_;
  int expected_size_;
  std::string url_;
  PartialDownload partial_;
  std::int64_t offset_ = 0;
  std::optional<OutputFile> file_;
};
