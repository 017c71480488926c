// Ed25519 signatures in minisign's file formats, on libsodium, so that
// operators make keys with `minisign -G -W` and check trees with
// `minisign -V`.
//
// The files (base64 is the standard alphabet with "=" padding):
//   public key  "untrusted comment: ..." line, then base64 of "Ed", the
//               8-byte key id and the 32-byte public key
//   secret key  "untrusted comment: ..." line, then base64 of "Ed", the key
//               derivation ("\0\0" = none, the only kind read here), "B2",
//               48 bytes of derivation parameters, the key id, the 64-byte
//               secret key and a BLAKE2b-256 checksum of "Ed", key id and
//               secret key (all zero as minisign 0.11 writes it without a
//               password, else checked)
//   signature   "untrusted comment: ..." line; base64 of the algorithm, the
//               key id and the 64-byte signature; "trusted comment: ..."
//               line; base64 of the 64-byte global signature over the
//               signature and the trusted comment. Algorithm "ED" signs the
//               BLAKE2b-512 digest of the message (what minisign writes by
//               default), "Ed" the message itself (its legacy form, which
//               `minisign -V` also accepts).
// Every line ends with a line feed; the last one may lack it. Key ids are
// shown as minisign shows them: the id read as a little-endian number, in
// upper-case hex digits without leading zeros.
//
// Implements: reading the three files strictly and with bounded sizes,
// signing (algorithm "ED", minisign's trusted comment form), verifying.
// Does not implement: password-protected secret keys, key generation,
// signing files too large to hold in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxMinisignFile = 16 * 1024;  // any key or signature file fits

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Wiped when it goes.
class MinisignSecretKey {
 public:
  MinisignSecretKey() = default;
  ~MinisignSecretKey();
  MinisignSecretKey(const MinisignSecretKey&) = delete;
  MinisignSecretKey& operator=(const MinisignSecretKey&) = delete;

  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> secret{};  // seed and public key, as libsodium keeps it
};

// The base64 line of a public key file ("RW..."), as minisign -P takes it.
bool ParseMinisignPublicKey(std::string_view base64, MinisignPublicKey& key, std::string& error);
bool ParseMinisignPublicKeyFile(std::string_view text, MinisignPublicKey& key, std::string& error);
bool ParseMinisignSecretKeyFile(std::string_view text, MinisignSecretKey& key, std::string& error);

// The whole text of a file at PATH, refused when larger than MAX_SIZE bytes.
bool ReadSmallFile(const char* path, std::size_t max_size, std::string& text, std::string& error);

// A signature file for MESSAGE with the given trusted comment (one line).
std::string MinisignSign(std::string_view message, const MinisignSecretKey& key,
                         std::string_view trusted_comment);

enum class MinisignResult {
  kValid,
  kMalformed,      // the signature file is not in the format
  kOtherKey,       // made with a key of another key id
  kBadSignature,   // the message does not match the signature
  kBadComment,     // the trusted comment does not match the global signature
};

// Checks SIGNATURE_FILE for MESSAGE against KEY. On kValid TRUSTED_COMMENT
// holds the trusted comment; otherwise ERROR says what is wrong.
MinisignResult MinisignVerify(std::string_view message, std::string_view signature_file,
                              const MinisignPublicKey& key, std::string& trusted_comment,
                              std::string& error);

std::string MinisignKeyIdText(const std::array<std::uint8_t, 8>& key_id);
