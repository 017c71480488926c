// UnzFile: the one owner of a minizip unzFile handle, closed with unzClose
// when the owner goes (or is given another handle).
//
// Does not implement: opening archives (unzOpen64, OpenZipInMemory) or any
// reading; get() hands the handle to minizip's functions.
#pragma once

#include <minizip/unzip.h>

#include <utility>

class UnzFile {
 public:
  UnzFile() = default;
  explicit UnzFile(unzFile zip) : zip_(zip) {}
  ~UnzFile() { reset(); }
  UnzFile(UnzFile&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}
  UnzFile& operator=(UnzFile&& other) noexcept {
    if (this != &other) reset(std::exchange(other.zip_, nullptr));
    return *this;
  }
  UnzFile(const UnzFile&) = delete;
  UnzFile& operator=(const UnzFile&) = delete;

  unzFile get() const { return zip_; }
  explicit operator bool() const { return zip_ != nullptr; }
  // Closes the handle held, if any, and holds ZIP instead.
  void reset(unzFile zip = nullptr) {
    if (zip_ != nullptr) unzClose(zip_);
    zip_ = zip;
  }

 private:
  unzFile zip_ = nullptr;
};
