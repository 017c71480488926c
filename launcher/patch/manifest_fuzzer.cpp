// Fuzzes what a patch server sends for the manifest check: the manifest text
// and its signature file, and the key files the check reads.
//
// The manifest format has one spelling per value, so every text the parser
// takes must be exactly the text its result writes, and the lookup finds
// every entry. A signature file never verifies for a key whose secret half
// the fuzzer does not have. The key file readers only must not fail unsafely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/patch/manifest.h"
#include "launcher/patch/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  Manifest manifest;
  std::string error;
  if (ParseManifest(input, manifest, error)) {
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
