// Line-by-line reading of the patch client's text files (version file,
// delete list, file lists) with a limit per line.
//
// Lines are read as a text-mode stream reads them on Windows: "\r\n" ends a
// line like "\n". A line that does not fit the caller's buffer is passed over
// whole, never split into pieces that would read as further lines.
#pragma once

#include <cstddef>
#include <cstdio>

class LineReader {
 public:
  enum Result { kLine, kTooLong, kEnd };

  // Reads from FILE into BUFFER of SIZE bytes: a line may hold SIZE - 1
  // characters, its line feed counted.
  LineReader(std::FILE* file, char* buffer, std::size_t size) : file_(file), buffer_(buffer), size_(size) {}

  // kLine: the buffer holds the next line with its line feed (the last line
  // of a file may have none); kTooLong: the next line had SIZE characters or
  // more and was skipped (the buffer is empty); kEnd: no more lines.
  Result Next();
  // Length of the line in the buffer.
  std::size_t Length() const { return length_; }
  // 1-based number of the line last returned.
  int LineNumber() const { return line_; }

 private:
  std::FILE* file_;
  char* buffer_;
  std::size_t size_;
  std::size_t length_ = 0;
  int line_ = 0;
};
