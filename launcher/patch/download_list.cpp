/*
 * Keeps an entry's two texts back to back in one arena allocation, so the entry holds a single
 * pointer and operator[] finds the archive path just past the name's NUL.
 */
#include "launcher/patch/download_list.h"

#include <cstring>
#include <string_view>

void DownloadList::Add(std::string_view name, std::string_view archive, std::int32_t size,
                       std::int32_t zip_size) {
  // The 2 is for the NULs: "./a" and "./a.zip" take 3 + 7 + 2 = 12 bytes, with the archive path at
  // offset 4.
  char* text = texts_.Allocate(name.size() + archive.size() + 2);
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  std::memcpy(text + name.size() + 1, archive.data(), archive.size());
  text[name.size() + 1 + archive.size()] = '\0';
  entries_.push_back(Entry{text, size, zip_size});
}

void DownloadList::push_back(const sFileInfo& record) {
  // A field without its NUL ends with the field.
  Add(std::string_view(record.szName, strnlen(record.szName, sizeof record.szName)),
      std::string_view(record.szArchive, strnlen(record.szArchive, sizeof record.szArchive)), record.nSize,
      record.nZipSize);
}

void DownloadList::push_back(const DownloadEntry& entry) {
  Add(entry.szName, entry.szArchive, entry.nSize, entry.nZipSize);
}

void DownloadList::clear() {
  texts_.Clear();
  // vector::clear would keep the capacity; the swap with an empty vector frees it.
  std::vector<Entry>().swap(entries_);
}

DownloadEntry DownloadList::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  return DownloadEntry{entry.name, entry.name + std::strlen(entry.name) + 1, entry.size, entry.zip_size};
}
