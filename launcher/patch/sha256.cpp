#include "launcher/patch/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/files/unique_fd.h"

namespace {

// Large enough that a read costs little next to hashing it; measured, any
// size from 64 KiB to 4 MiB hashes a cached 1 GiB file equally fast.
constexpr std::size_t kReadBlock = 256 * 1024;

// OpenSSL looks the algorithm up on every init unless it is fetched once.
const EVP_MD* Sha256Algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// The digest calls fail only when OpenSSL cannot allocate or has no SHA-256
// at all; nothing can go on without it.
void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "SHA-256 unavailable: %s failed\n", what);
  std::abort();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : m_pState(new State) {
  m_pState->context = EVP_MD_CTX_new();
  Require(m_pState->context != nullptr && Sha256Algorithm() != nullptr, "EVP_MD_CTX_new");
  Require(EVP_DigestInit_ex(m_pState->context, Sha256Algorithm(), nullptr) == 1, "EVP_DigestInit_ex");
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(m_pState->context);
  delete m_pState;
}

void Sha256::Update(const void* data, std::size_t size) {
  if (size == 0) return;
  Require(EVP_DigestUpdate(m_pState->context, data, size) == 1, "EVP_DigestUpdate");
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  Require(EVP_DigestFinal_ex(m_pState->context, digest.data(), &length) == 1 && length == digest.size(),
          "EVP_DigestFinal_ex");
  Require(EVP_DigestInit_ex(m_pState->context, Sha256Algorithm(), nullptr) == 1, "EVP_DigestInit_ex");
  return digest;
}

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.Finish();
}

bool Sha256OfFile(const char* path, Sha256Digest& digest, std::uint64_t& size, std::string& error) {
  const platform::files::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  const int fd = file.get();
  if (fd < 0) {
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // only a hint; a refusal changes nothing

  // One block per thread: a fresh one per file would be mapped and faulted
  // in again for every file of a large client.
  static thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBlock]);
  Sha256 sha;
  std::uint64_t total = 0;
  while (true) {
    const ssize_t got = ::read(fd, block.get(), kReadBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("cannot read ") + path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    sha.Update(block.get(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  digest = sha.Finish();
  size = total;
  return true;
}

std::string Sha256Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

bool ParseSha256Hex(std::string_view text, Sha256Digest& digest) {
  // A table: manifests hold tens of thousands of these.
  static constexpr auto kNibble = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::int8_t>(c - 'a' + 10);
    return table;
  }();
  if (text.size() != 2 * digest.size()) return false;
  int invalid = 0;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = kNibble[static_cast<unsigned char>(text[2 * i])];
    const int low = kNibble[static_cast<unsigned char>(text[2 * i + 1])];
    invalid |= high | low;  // negative when either is
    digest[i] = static_cast<std::uint8_t>((high & 0x0f) << 4 | (low & 0x0f));
  }
  return invalid >= 0;
}
