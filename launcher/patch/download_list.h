// The download list of an update run, compact.
//
// Implements: DownloadList, the files DownloadFiles fetches in the order of
// the server file list, and DownloadEntry, the view of one of them that the
// download loop reads (the fields of a file list record that it uses, under
// their names there). A file list record holds three 260-byte texts, so a list
// of 50,000 files took about 40 MB per copy; here the names and archive paths
// lie in blocks of text that never move (text_arena.h) and an entry costs its
// two texts plus 16 bytes.
//
// Does not implement: the record's time (the loop has no use for it), changing
// or removing single entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "launcher/patch/text_arena.h"
#include "launcher/patch/update.h"

struct DownloadEntry {
  const char* szName;     // "./" + path below the working folder
  const char* szArchive;  // "./" + archive path
  std::int32_t nSize;
  std::int32_t nZipSize;
};

class DownloadList {
 public:
  class const_iterator {
   public:
    const_iterator(const DownloadList* list, std::size_t index) : list_(list), index_(index) {}
    DownloadEntry operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const DownloadList* list_;
    std::size_t index_;
  };

  // Copies the entry's texts, which stay where they are until clear.
  void push_back(const sFileInfo& record);
  void push_back(const DownloadEntry& entry);
  void reserve(std::size_t entries) { entries_.reserve(entries); }
  // Empties the list and gives its memory back.
  void clear();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  DownloadEntry operator[](std::size_t index) const;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }

 private:
  struct Entry {
    const char* name;  // in texts_; the archive path follows its NUL
    std::int32_t size;
    std::int32_t zip_size;
  };
  void Add(std::string_view name, std::string_view archive, std::int32_t size, std::int32_t zip_size);

  TextArena texts_;
  std::vector<Entry> entries_;
};
