#include "launcher/patch/line_reader.h"

#include <stdio.h>

LineReader::Result LineReader::Next() {
  length_ = 0;
  buffer_[0] = '\0';
  // Only this reader uses the stream, on one thread: no lock per byte.
  int c = getc_unlocked(file_);
  if (c == EOF) return kEnd;
  ++line_;
  // Byte by byte, so that a NUL inside a line cannot hide where it ends.
  std::size_t length = 0;
  bool too_long = false;
  for (; c != EOF; c = getc_unlocked(file_)) {
    if (length + 1 < size_)
      buffer_[length] = static_cast<char>(c);
    else too_long = true;
    ++length;
    if (c == '\n') break;
  }
  if (too_long) {
    buffer_[0] = '\0';
    return kTooLong;
  }
  if (length >= 2 && buffer_[length - 1] == '\n' && buffer_[length - 2] == '\r') {
    buffer_[length - 2] = '\n';
    --length;
  }
  buffer_[length] = '\0';
  length_ = length;
  return kLine;
}
