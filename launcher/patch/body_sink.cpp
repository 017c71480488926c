#include "launcher/patch/body_sink.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "launcher/app/update_log.h"
#include "platform/files/files.h"

std::string CantWrite(const std::string& path, int error) {
  return "Can't write " + path + ": " + std::strerror(error);
}

OutputFile::OutputFile(const std::string& path, bool append)
    : path_(path), file_(std::fopen(path.c_str(), append ? "ab" : "wb")) {
  if (!file_) {
    error_ = errno;
    return;
  }
  struct stat info {};
  regular_ = ::fstat(::fileno(file_.get()), &info) == 0 && S_ISREG(info.st_mode);
  // Blocks of 10240 bytes go to the disk in larger writes; a failure still
  // shows at the latest when the file is closed.
  std::setvbuf(file_.get(), nullptr, _IOFBF, 256 * 1024);
}

std::size_t OutputFile::Write(const char* data, std::size_t size) {
  if (size == 0) return 0;
  errno = 0;
  const std::size_t written = std::fwrite(data, 1, size, file_.get());
  if (written != size) error_ = errno != 0 ? errno : EIO;
  return written;
}

bool OutputFile::Close() {
  if (!file_) return true;
  errno = 0;
  const bool ok = file_.close();
  if (!ok) error_ = errno != 0 ? errno : EIO;
  return ok;
}

void OutputFile::Discard() {
  Close();
  if (regular_) platform::files::delete_file(path_);
}

bool MemorySink::Begin(const platform::http::Request& answer) {
  const std::int64_t announced = answer.content_length();
  if (announced > 0 && announced <= cap_) bytes_.reserve(static_cast<std::size_t>(announced));
  return true;
}

BodyResult MemorySink::Finish(BodyResult result) {
  if (result != BodyResult::kComplete) bytes_.clear();
  return result;
}

PartialFileSink::PartialFileSink(std::string path, int expected_size, std::string url)
    : path_(std::move(path)),
      expected_size_(expected_size),
      url_(std::move(url)),
      partial_(FindPartialDownload(path_, expected_size)) {}

bool PartialFileSink::Begin(const platform::http::Request& answer) {
  if (!ContinuePartial(answer)) {
    failure_ = url_ + ": the answer does not continue the partial download";
    return false;
  }
  file_.emplace(partial_.part_path, /*append=*/offset_ > 0);
  if (file_->IsOpen()) return true;
  failure_ = CantWrite(partial_.part_path, file_->error());
  return false;
}

bool PartialFileSink::ContinuePartial(const platform::http::Request& answer) {
  const std::string content_range = answer.header("Content-Range");
  switch (DecideResume(partial_.bytes, answer.status(), content_range, expected_size_)) {
    case ResumeDecision::kContinue:
      offset_ = partial_.bytes;
      WriteLogRawFlush("RESUME(%lld) ", static_cast<long long>(offset_));
      return true;
    case ResumeDecision::kStartOver: {
      // The whole file: a new download, guarded by this answer's validator
      // when it has one (without one it cannot be continued).
      offset_ = 0;
      DiscardPartialDownload(partial_);
      const std::string validator = ValidatorOf(answer);
      if (!validator.empty()) WriteGuard(partial_, validator);
      return true;
    }
    case ResumeDecision::kRefuse:
      break;
  }
  // A part that does not continue what the file holds, or a part of an
  // answer to a request for the whole: the next attempt starts over.
  WriteLogRawFlush("RANGE(%ld %s) ", answer.status(), content_range.c_str());
  DiscardPartialDownload(partial_);
  return false;
}

BodyResult PartialFileSink::Finish(BodyResult result) {
  if (result == BodyResult::kWriteFailed) failure_ = CantWrite(partial_.part_path, file_->error());
  file_->Close();  // what arrived is in the partial file, for the next attempt
  if (result == BodyResult::kComplete) result = PutInPlace();
  if (result == BodyResult::kWriteFailed || result == BodyResult::kOverCap) DiscardPartialDownload(partial_);
  return result;
}

BodyResult PartialFileSink::PutInPlace() {
  BodyResult result = BodyResult::kComplete;
  platform::files::delete_file(path_);
  if (std::rename(partial_.part_path.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    WriteLogRawFlush("RENAME(%s) ", std::strerror(error));
    failure_ = CantWrite(path_, error);
    result = BodyResult::kWriteFailed;
  }
  platform::files::delete_file(partial_.guard_path);
  return result;
}
