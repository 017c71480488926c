#include "launcher/patch/download_list.h"

#include <cstring>
#include <string_view>

void DownloadList::Add(std::string_view name, std::string_view archive, std::int32_t size,
                       std::int32_t zip_size) {
  entries_.push_back(Entry{texts_.size(), size, zip_size});
  texts_.insert(texts_.end(), name.begin(), name.end());
  texts_.push_back('\0');
  texts_.insert(texts_.end(), archive.begin(), archive.end());
  texts_.push_back('\0');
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
  std::vector<char>().swap(texts_);
  std::vector<Entry>().swap(entries_);
}

DownloadEntry DownloadList::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  const char* name = texts_.data() + entry.name;
  return DownloadEntry{name, name + std::strlen(name) + 1, entry.size, entry.zip_size};
}
