#include "launcher/patch/local_list.h"

#include <algorithm>
#include <cstring>

#include "launcher/patch/file_info_line.h"
#include "launcher/patch/update.h"
#include "platform/ascii_case/ascii_case.h"

namespace {

// A before B in folded order: byte by byte with "A".."Z" lowered.
bool FoldedLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(platform::ascii_case::ToLower(a[i]));
    const auto y = static_cast<unsigned char>(platform::ascii_case::ToLower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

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

LocalLookup::LocalLookup(const LocalList& list) : list_(list) {
  sorted_.resize(list.size());
  for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(sorted_.begin(), sorted_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return FoldedLess(list_.Name(a), list_.Name(b));
  });
}

std::size_t LocalLookup::Find(std::string_view path) const {
  const auto found = std::lower_bound(
      sorted_.begin(), sorted_.end(), path,
      [&](std::uint32_t index, std::string_view key) { return FoldedLess(list_.Name(index), key); });
  if (found == sorted_.end() || !platform::ascii_case::EqualNoCase(list_.Name(*found), path)) return kNone;
  return *found;
}
