/*
 * Keeps the entries of a parsed manifest in compact form, finds them by path, and compares files
 * or bytes with the size and digest found. TreeEntries collects the entries first, with their path
 * texts in an arena; VerifiedTree then takes them over and builds one lookup for archives and one
 * for files. A lookup yields an index into the matching list, and the caller passes the entry's
 * values to FileMatches or BytesMatch. Both end in the same comparison, which words the reason for
 * a mismatch.
 */
#include "launcher/patch/verified_tree.h"

#include <cstring>
#include <utility>

#include "platform/files/files.h"

namespace {

bool DigestMatches(std::uint64_t got_size, const Sha256Digest& got, std::uint64_t size,
                   const Sha256Digest& sha256, std::string& why) {
  // The size must be compared first: BytesMatch passes an all-zero digest when sizes differ, and
  // this return keeps it from being compared or reported.
  if (got_size != size) {
    why = "size " + std::to_string(got_size) + ", not " + std::to_string(size);
    return false;
  }
  if (got != sha256) {
    why = "SHA-256 " + Sha256Hex(got) + ", not " + Sha256Hex(sha256);
    return false;
  }
  return true;
}

}  // namespace

void TreeEntries::Add(bool archive, std::string_view path, std::uint32_t size, const Sha256Digest& sha256) {
  // Dropped before anything is allocated, so an unwanted kind costs no arena space.
  if (!(archive ? kinds_.archives : kinds_.files)) return;
  char* text = texts_.Allocate(path.size());
  // No terminator is copied; the stored length marks the end of the path.
  std::memcpy(text, path.data(), path.size());
  (archive ? archives_ : files_)
      .push_back(Item{text, static_cast<std::uint32_t>(path.size()), {size, sha256}});
}

// The lookups read entries_, the member, because the parameter has already been moved from. This
// relies on entries_ being declared before them, since members are initialised in declaration
// order.
VerifiedTree::VerifiedTree(Manifest manifest, TreeEntries entries)
    : manifest_(std::move(manifest)),
      entries_(std::move(entries)),
      archive_lookup_(entries_.archives_.size(),
                      [this](std::size_t i) { return PathOf(entries_.archives_[i]); }),
      file_lookup_(entries_.files_.size(), [this](std::size_t i) { return PathOf(entries_.files_[i]); }) {
  // Only the header is used; lists a caller left in it are dropped.
  std::vector<ManifestEntry>().swap(manifest_.archives);
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<ManifestEntry>().swap(manifest_.files);
}

std::optional<TreeEntry> VerifiedTree::Archive(std::string_view path) const {
  return Find(entries_.archives_, archive_lookup_, path);
}

std::optional<TreeEntry> VerifiedTree::File(std::string_view path) const {
  return Find(entries_.files_, file_lookup_, path);
}

std::optional<TreeEntry> VerifiedTree::Find(const std::vector<Item>& items, const ManifestLookup& lookup,
                                            std::string_view path) {
  const std::size_t found = lookup.FindIndex(path);
  // An index outside the list counts as not found, so the vector is never read past its end.
  if (found >= items.size()) return std::nullopt;
  return items[found].entry;
}

bool FileMatches(const std::string& path, std::uint64_t size, const Sha256Digest& sha256, std::string& why) {
  Sha256Digest got{};
  std::uint64_t got_size = 0;
  // When hashing fails there is no size or digest to compare, so the result is false at once.
  if (!Sha256OfFile(platform::files::resolve(path).c_str(), got, got_size, why)) return false;
  return DigestMatches(got_size, got, size, sha256, why);
}

bool BytesMatch(std::string_view bytes, std::uint64_t size, const Sha256Digest& sha256, std::string& why) {
  // The size first: a wrong one is not worth hashing.
  if (bytes.size() != size) return DigestMatches(bytes.size(), {}, size, sha256, why);
  return DigestMatches(bytes.size(), Sha256Of(bytes), size, sha256, why);
}
