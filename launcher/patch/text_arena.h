// Texts of the patch client's lists, stored in blocks that never move.
//
// Implements: TextArena, room for texts handed out from blocks of 64 KiB (a
// longer text gets a block of its own), so that a list of 50,000 paths grows
// without copying what it holds: a vector of characters that doubles needs,
// while it grows, room for its old and its new contents, three times the text
// at worst. What was handed out stays where it is until Clear.
//
// Does not implement: freeing single texts.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class TextArena {
 public:
  // Room for BYTES bytes, until Clear.
  char* Allocate(std::size_t bytes) {
    if (bytes > kBlockSize) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
      used_ = kBlockSize;  // no room after it
      return blocks_.back().get();
    }
    if (bytes > kBlockSize - used_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
      used_ = 0;
    }
    char* room = blocks_.back().get() + used_;
    used_ += bytes;
    return room;
  }
  // Gives every block back.
  void Clear() {
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    used_ = kBlockSize;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 << 10;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlockSize;  // in the last block; full when there is none
};
