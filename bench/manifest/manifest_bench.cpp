// SHA-256 of a 1 GiB file (Sha256OfFile, on OpenSSL) against sha256sum over
// the same file, with libsodium's SHA-256 beside them for comparison; and
// the manifest check (signature and parse) of a tree of 20,000 files.
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/patch_files/bench_support.h"
#include "launcher/patch/manifest_check.h"
#include "launcher/patch/sha256.h"
#include "platform/files/unique_file.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{1} << 30;
constexpr int kTreeFiles = 20000;

// Whole 1 MiB blocks are written, so a size that is not a multiple of 1 MiB is rounded up; 1 GiB
// takes 1024 passes. The fixed seed gives the same bytes on every run.
void WriteRandomFile(const std::string& path, std::size_t size) {
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < size; written += block.size() * 8) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
  // Stream error bits stay set, so a write that failed in an earlier pass still shows here.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Hashes in 256 KiB pieces, so memory use does not grow with the file. The digest is dropped: only
// the time counts.
void SodiumSha256OfFile(const std::string& path) {
  const platform::files::UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("cannot open " + path);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> block(256 * 1024);
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
    // The last read is usually short, so only the bytes just read are hashed, not the whole block.
    crypto_hash_sha256_update(&state, block.data(), got);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
}

void HashFile(const patch_bench::ScratchFolder& folder) {
  const std::string path = (folder.path() / "big.bin").string();
  WriteRandomFile(path, kFileSize);
  Sha256Digest digest{};
  std::uint64_t size = 0;
  std::string error;
  auto ours = [&] {
    // Throwing keeps a failed hash from being timed as a quick one.
    if (!Sha256OfFile(path.c_str(), digest, size, error)) throw std::runtime_error(error);
  };
  ours();  // the file in the page cache for every contender
  const double openssl = patch_bench::BestSeconds(3, ours);
  const double sodium = patch_bench::BestSeconds(3, [&] { SodiumSha256OfFile(path); });
  // This time includes starting a shell and the sha256sum process, which the two in-process
  // contenders do not pay.
  const double sha256sum = patch_bench::BestSeconds(3, [&] { patch_bench::RunShell("sha256sum " + path + " >/dev/null"); });
  patch_bench::PrintRatio("Sha256OfFile of 1 GiB (OpenSSL)", openssl, "sha256sum", sha256sum, 1.2);
  patch_bench::PrintRatio("libsodium's SHA-256 of 1 GiB", sodium, "sha256sum", sha256sum, 1.2);
}

// Builds and signs the manifest in memory, then times CheckManifest alone. No tree exists on disk:
// each digest is that of the path string.
void CheckLargeManifest() {
  Manifest manifest;
  manifest.version = "1.0.5";
  manifest.serial = 1;
  manifest.expires = 4102444800;  // 2100
  for (int i = 0; i < kTreeFiles; ++i) {
    // A hundred files share a folder: file 12345 becomes ./data/folder123/file12345.dat.
    const std::string path = "./data/folder" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".dat";
    const Sha256Digest digest = Sha256Of(path);
    manifest.archives.push_back({path + ".zip", static_cast<std::uint32_t>(i), digest});
    manifest.files.push_back({path, static_cast<std::uint32_t>(i), digest});
  }
  const std::string text = ManifestText(manifest);
  MinisignPublicKey public_key;
  MinisignSecretKey secret_key;
  randombytes_buf(public_key.key_id.data(), public_key.key_id.size());
  // Both halves carry the same random id, so the signature names the key it is checked against.
  secret_key.key_id = public_key.key_id;
  crypto_sign_keypair(public_key.key.data(), secret_key.secret.data());
  // The signature covers these exact bytes, so the text must be final before this call.
  const std::string signature = MinisignSign(text, secret_key, "timestamp:1\tfile:filelist.manifest\thashed");

  const double seconds = patch_bench::BestSeconds(5, [&] {
    const ManifestCheck check =
        CheckManifest(text, signature, public_key, {manifest.version, manifest.file_list, manifest.channel});
    if (!check.ok()) throw std::runtime_error(check.log_text);
  });
  std::printf("CheckManifest of %d files (%zu bytes): %.1f ms\n", kTreeFiles, text.size(), seconds * 1000);
}

}  // namespace

int main() {
  // sodium_init returns 1 when already initialised, so only a negative result is a failure. It
  // must precede the random bytes and key pair made later.
  if (sodium_init() < 0) return 1;
  patch_bench::ScratchFolder folder("manifest_bench");
  HashFile(folder);
  CheckLargeManifest();
  return 0;
}
