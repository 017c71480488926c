// Fuzzes what a patch server sends for the manifest check: the manifest text
// and its signature file, and the key files the check reads.
//
// The manifest format has one spelling per value, so every text the parser
// takes must be exactly the text its result writes, and the lookup finds
// every entry; read with its entries handed over, it gives the same answer,
// error and entries. A signature file never verifies for a key whose secret half
// the fuzzer does not have. The key file readers only must not fail unsafely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/patch/manifest.h"
#include "launcher/patch/minisign.h"

namespace {

class EntriesSeen : public ManifestEntrySink {
 public:
  explicit EntriesSeen(std::string_view text) : text_(text) {}
  void Add(bool archive, std::string_view path, std::uint32_t size, const Sha256Digest& sha256) override {
    // The path lies in the text read.
    if (path.data() < text_.data() || path.data() + path.size() > text_.data() + text_.size()) std::abort();
    (archive ? archives_ : files_).push_back(ManifestEntry{std::string(path), size, sha256});
  }
  bool Same(const Manifest& manifest) const {
    const auto same = [](const std::vector<ManifestEntry>& a, const std::vector<ManifestEntry>& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].sha256 != b[i].sha256) return false;
      }
      return true;
    };
    return same(archives_, manifest.archives) && same(files_, manifest.files);
  }

 private:
  std::string_view text_;
  std::vector<ManifestEntry> archives_;
  std::vector<ManifestEntry> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  Manifest manifest;
  std::string error;
  const bool parsed = ParseManifest(input, manifest, error);
  if (parsed) {
    if (ManifestText(manifest) != input) std::abort();
    for (const auto* entries : {&manifest.archives, &manifest.files}) {
      const ManifestLookup lookup(*entries);
      for (const ManifestEntry& entry : *entries) {
        if (lookup.Find(entry.path) != &entry) std::abort();
      }
    }
  } else if (error.empty()) {
    std::abort();
  }

  // Read with the entries handed over: the same answer and error, and the
  // same entries.
  EntriesSeen seen(input);
  Manifest header;
  std::string sink_error;
  if (ParseManifest(input, header, seen, sink_error) != parsed || sink_error != error) std::abort();
  if (parsed && (!header.archives.empty() || !header.files.empty() || !seen.Same(manifest))) std::abort();

  // Any key will do: the input cannot hold a signature made with it.
  static const MinisignPublicKey key = [] {
    MinisignPublicKey k;
    std::string ignored;
    ParseMinisignPublicKey("RWTzRGmca8hCOlSjPE+FoplmI12+T15it+O9Ed4OcxU40h6uqYMrV7WU", k, ignored);
    return k;
  }();
  std::string trusted_comment;
  if (MinisignVerify("quorvanel-manifest 1\n", input, key, trusted_comment, error) == MinisignResult::kValid) {
    std::abort();
  }

  MinisignPublicKey public_key;
  MinisignSecretKey secret_key;
  ParseMinisignPublicKeyFile(input, public_key, error);
  ParseMinisignSecretKeyFile(input, secret_key, error);
  return 0;
}
