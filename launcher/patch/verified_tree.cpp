#include "launcher/patch/verified_tree.h"

#include <utility>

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

VerifiedTree::VerifiedTree(Manifest manifest)
    : manifest_(std::move(manifest)), archives_(manifest_.archives), files_(manifest_.files) {}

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
