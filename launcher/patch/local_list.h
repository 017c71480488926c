// The local file list of an update run, compact.
//
// Implements: LocalList, the records of "filelist.local" as the comparison
// with the server list uses them, and LocalEntry, the view of one record (its
// path, size and time under the record's names); LocalLookup, the records by
// path with the letter case of ASCII letters ignored.
// A file list record holds three 260-byte texts, so a local list of 50,000
// files took 40 MB; here the paths lie in blocks of text that never move
// (text_arena.h) and a record costs its path plus 24 bytes. The record's archive field (the path again in the
// local list) and its archive size (0) are not kept.
//
// Does not implement: reading or writing the list file (file_scanner.h), or
// changing and removing single records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "launcher/patch/manifest.h"
#include "launcher/patch/text_arena.h"
#include "platform/clock/clock.h"

struct sFileInfo;  // launcher/patch/update.h

struct LocalEntry {
  const char* szName;  // "./" + path below the working folder
  std::int32_t nSize;
  platform::clock::SystemTime time;  // the record's time as ReadListTime reads it
};

class LocalList {
 public:
  class const_iterator {
   public:
    const_iterator(const LocalList* list, std::size_t index) : list_(list), index_(index) {}
    LocalEntry operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const LocalList* list_;
    std::size_t index_;
  };

  // Copies the record's path, size and time; the path stays where it is
  // until clear.
  void push_back(const sFileInfo& record);
  // Empties the list and gives its memory back.
  void clear();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  LocalEntry operator[](std::size_t index) const;
  // The path of record INDEX, without the rest of the view.
  std::string_view Name(std::size_t index) const;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }

 private:
  struct Entry {
    const char* name;  // NUL-ended, in texts_
    std::int32_t size;
    std::uint16_t time[6];  // year, month, day, hour, minute, second
  };

  TextArena texts_;
  std::vector<Entry> entries_;
};

// The records of a local list by path, the letter case of ASCII letters
// ignored, as the manifest's entries are found (ManifestLookup: a table of
// the paths' hashes, or the paths in folded order should the hashes pile
// up). Refers to LIST, which must stay as it is while the lookup is used.
class LocalLookup {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit LocalLookup(const LocalList& list);
  // The index of the first record in list order with that path; kNone when
  // none has it.
  std::size_t Find(std::string_view path) const;

 private:
  ManifestLookup lookup_;
  std::size_t size_;
};
