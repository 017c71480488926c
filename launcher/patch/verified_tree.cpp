#include "launcher/patch/verified_tree.h"

#include <utility>

#include "launcher/patch/sha256.h"

#include "platform/files/files.h"

namespace {

bool DigestMatches(std::uint64_t got_size, const Sha256Digest& got, std::uint64_t size,
                   const Sha256Digest& sha256, std::string& why) {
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

void ManifestPositions::Add(bool archive, std::string_view path, std::uint32_t size) {
  const Entry entry{static_cast<std::uint32_t>(path.data() - base_), static_cast<std::uint32_t>(path.size()),
                    size};
  (archive ? archives_ : files_).push_back(entry);
}

VerifiedTree::VerifiedTree(std::string text, Manifest manifest, ManifestPositions entries)
    : text_(std::move(text)),
      manifest_(std::move(manifest)),
      archives_(std::move(entries.archives_)),
      files_(std::move(entries.files_)),
      archive_lookup_(archives_.size(), [this](std::size_t i) { return PathOf(archives_[i]); }),
      file_lookup_(files_.size(), [this](std::size_t i) { return PathOf(files_[i]); }) {
  // Only the header is used; lists a caller left in it are dropped.
  std::vector<ManifestEntry>().swap(manifest_.archives);
  std::vector<ManifestEntry>().swap(manifest_.files);
}

std::optional<TreeEntry> VerifiedTree::Archive(std::string_view path) const {
  return Find(archives_, archive_lookup_, path);
}

std::optional<TreeEntry> VerifiedTree::File(std::string_view path) const {
  return Find(files_, file_lookup_, path);
}

std::optional<TreeEntry> VerifiedTree::Find(const std::vector<Entry>& entries, const ManifestLookup& lookup,
                                            std::string_view path) const {
  const std::size_t found = lookup.FindIndex(path);
  if (found >= entries.size()) return std::nullopt;
  const Entry& entry = entries[found];
  // The line reads "<kind> <size> <sha256> <path>": the digest ends a blank
  // before the path.
  TreeEntry result{entry.size, {}};
  if (entry.path < 65 ||
      !ParseSha256Hex(std::string_view(text_).substr(entry.path - 65, 64), result.sha256)) {
    return std::nullopt;  // not a text ParseManifest read
  }
  return result;
}

bool FileMatches(const std::string& path, std::uint64_t size, const Sha256Digest& sha256, std::string& why) {
  Sha256Digest got{};
  std::uint64_t got_size = 0;
  if (!Sha256OfFile(platform::files::resolve(path).c_str(), got, got_size, why)) return false;
  return DigestMatches(got_size, got, size, sha256, why);
}

bool BytesMatch(std::string_view bytes, std::uint64_t size, const Sha256Digest& sha256, std::string& why) {
  // The size first: a wrong one is not worth hashing.
  if (bytes.size() != size) return DigestMatches(bytes.size(), {}, size, sha256, why);
  return DigestMatches(bytes.size(), Sha256Of(bytes), size, sha256, why);
}
