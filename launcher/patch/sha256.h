// SHA-256 of byte runs and of whole files.
//
// Implements: Sha256, a running digest on OpenSSL's SHA-256 (which uses the
// CPU's SHA instructions where it has them); Sha256OfFile, which reads a file
// once from its start to its end in large blocks; the digest as 64 lowercase
// hex digits and back.
//
// Does not implement: other hash functions, keyed hashes, or hashing a file
// in parallel pieces (a digest is one sequential pass).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given so far; the object starts over after it.
  Sha256Digest Finish();

 private:
  struct State;
  State* m_pState;
};

Sha256Digest Sha256Of(std::string_view bytes);

// The digest and size of the file at PATH. False with a reason (path and
// system text) when it cannot be opened or read.
bool Sha256OfFile(const char* path, Sha256Digest& digest, std::uint64_t& size, std::string& error);

std::string Sha256Hex(const Sha256Digest& digest);
// Exactly 64 lowercase hex digits; anything else is false.
bool ParseSha256Hex(std::string_view text, Sha256Digest& digest);
