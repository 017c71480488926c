/*
 * Packs file list records into small entries whose paths lie in texts_, and builds a full view
 * again at each indexed read. The time text is parsed once, on adding, so later reads only copy
 * numbers. The lookup takes its paths from the list by index, so what it finds indexes that same
 * list.
 */
#include "launcher/patch/local_list.h"

#include <cstring>

#include "launcher/patch/file_info_line.h"
#include "launcher/patch/update.h"

void LocalList::push_back(const sFileInfo& record) {
  // A field without its NUL ends with the field.
  const std::string_view name(record.szName, strnlen(record.szName, sizeof record.szName));
  const platform::clock::SystemTime time =
      ReadListTime(std::string_view(record.szTime, strnlen(record.szTime, sizeof record.szTime)));
  char* text = texts_.Allocate(name.size() + 1);
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  entries_.push_back(
      Entry{text, record.nSize, {time.year, time.month, time.day, time.hour, time.minute, time.second}});
}

// Entries point into texts_, so both are emptied together; the swap releases capacity that a plain
// vector clear would keep.
void LocalList::clear() {
  texts_.Clear();
  std::vector<Entry>().swap(entries_);
}

LocalEntry LocalList::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  platform::clock::SystemTime time{};
  time.year = entry.time[0];
  time.month = entry.time[1];
  time.day = entry.time[2];
  time.hour = entry.time[3];
  time.minute = entry.time[4];
  time.second = entry.time[5];
  return LocalEntry{entry.name, entry.size, time};
}

std::string_view LocalList::Name(std::size_t index) const { return entries_[index].name; }

LocalLookup::LocalLookup(const LocalList& list)
    : lookup_(list.size(), [&list](std::size_t i) { return list.Name(i); }), size_(list.size()) {}

std::size_t LocalLookup::Find(std::string_view path) const {
  // Any result from size_ upwards counts as no match.
  const std::size_t found = lookup_.FindIndex(path);
  return found < size_ ? found : kNone;
}
