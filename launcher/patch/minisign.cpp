/*
 * Reads minisign's key and signature files, signs messages and verifies them, with libsodium doing
 * the cryptography. File text goes through SplitLines and DecodeBase64 into buffers of exact size,
 * whose fields are then picked out by byte offset. Signing and verifying build their input with
 * the same two helpers, PrehashOf and GlobalMessage, so a change to either alters both sides at
 * once. Parsing, signing and verifying reach RequireSodium before they use the library; beyond
 * that no state is kept between calls. Failures come back as a return value with a text in the
 * error argument, except a failed libsodium start, which aborts.
 */
#include "launcher/patch/minisign.h"

#include <sodium.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/unique_file.h"

namespace {

// The trailing space belongs to each prefix: a line without it is refused, and the trusted comment
// starts right after it.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kSignatureComment = "signature from quorvanel-mkpatch secret key";
// The two differ only in the case of the second letter. Key files carry "Ed" whichever form of
// signature the key makes.
constexpr std::uint8_t kLegacyAlgorithm[2] = {'E', 'd'};
constexpr std::uint8_t kHashedAlgorithm[2] = {'E', 'D'};
constexpr std::size_t kMaxTrustedComment = 8192;  // what minisign itself accepts

// 2 + 8 + 32 = 42 bytes: algorithm, key id, key.
constexpr std::size_t kPublicKeySize = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// 158 bytes in all. The fields before the key id take 2 + 2 + 2 + 32 + 8 + 8 = 54, so the key id
// is at 54, the secret key at 62 and the checksum at 126.
constexpr std::size_t kSecretKeySize = 2 + 2 + 2 + 32 + 8 + 8 + 8 + crypto_sign_SECRETKEYBYTES + 32;
// 2 + 8 + 64 = 74 bytes; the signature proper starts at 10.
constexpr std::size_t kSignatureSize = 2 + 8 + crypto_sign_BYTES;

void RequireSodium() {
  // sodium_init returns 1 when the library is already set up, so calling this at each entry point
  // is fine; only a negative result is a failure.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "libsodium cannot be initialised\n");
    std::abort();
  }
}

// Splits TEXT into exactly COUNT lines. Each ends with a line feed, the last
// one may lack it; a carriage return before the line feed is dropped, as
// minisign drops it. No line may hold a NUL.
bool SplitLines(std::string_view text, std::size_t count, std::vector<std::string_view>& lines) {
  lines.clear();
  while (!text.empty() && lines.size() < count) {
    const std::size_t end = text.find('\n');
    // Without a line feed END is npos, and substr then takes all that is left.
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) return false;
    lines.push_back(line);
  }
  // Too few lines fail the count, too many leave text over. For two lines, "a\nb\n" and "a\nb"
  // pass, "a" yields one line, and "a\nb\nc" leaves "c".
  return lines.size() == count && text.empty();
}

// Decodes BASE64 into exactly SIZE bytes at OUT.
bool DecodeBase64(std::string_view base64, std::uint8_t* out, std::size_t size) {
  std::size_t decoded = 0;
  const char* end = nullptr;
  // No characters are given to ignore, so a space inside the line ends the decoding, and data
  // longer than SIZE fails for want of room.
  if (sodium_base642bin(out, size, base64.data(), base64.size(), nullptr, &decoded, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // Given an end pointer, libsodium reports where it stopped instead of failing on trailing
  // characters, so that place must be checked here, as must data that is too short.
  return decoded == size && end == base64.data() + base64.size();
}

std::string EncodeBase64(const std::uint8_t* bytes, std::size_t size) {
  // The encoded length counts a terminating NUL, which the resize below cuts off: 74 bytes need
  // 101, of which 100 are text.
  std::string base64(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  base64.resize(std::strlen(base64.c_str()));
  return base64;
}

// The bytes an "ED" signature signs: the message's BLAKE2b-512 digest.
std::array<std::uint8_t, crypto_generichash_BYTES_MAX> PrehashOf(std::string_view message) {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // The null key of length 0 selects the unkeyed hash.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), nullptr, 0);
  return digest;
}

// What the global signature signs: the signature and the trusted comment.
std::vector<std::uint8_t> GlobalMessage(const std::uint8_t* signature, std::string_view trusted_comment) {
  // Only the 64 signature bytes go in, without the algorithm and key id in front of them, so
  // callers pass the address 10 bytes into the decoded line.
  std::vector<std::uint8_t> bytes(crypto_sign_BYTES + trusted_comment.size());
  std::memcpy(bytes.data(), signature, crypto_sign_BYTES);
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!trusted_comment.empty()) {
    std::memcpy(bytes.data() + crypto_sign_BYTES, trusted_comment.data(), trusted_comment.size());
  }
  return bytes;
}

}  // namespace

// sodium_memzero is not optimised away, as a plain memset on a dying object may be.
MinisignSecretKey::~MinisignSecretKey() { sodium_memzero(secret.data(), secret.size()); }

std::string MinisignKeyIdText(const std::array<std::uint8_t, 8>& key_id) {
  std::uint64_t id = 0;
  // Goes from the last byte to the first, so the last ends up most significant: bytes 01 02
  // followed by zeros give 0x0201, shown as "201".
  for (std::size_t i = key_id.size(); i-- > 0;) id = id << 8 | key_id[i];
  char text[17];
  std::snprintf(text, sizeof text, "%" PRIX64, id);  // no leading zeros, as minisign prints it
  return text;
}

bool ReadSmallFile(const char* path, std::size_t max_size, std::string& text, std::string& error) {
  const platform::files::UniqueFile file(std::fopen(path, "rb"));
  if (!file) {
    error = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  // The extra byte tells a file that just fits from a larger one: with a limit of 4, a file of 4
  // bytes reads 4, while one of 9 reads 5 and is refused.
  text.assign(max_size + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file.get());
  const bool failed = std::ferror(file.get()) != 0;
  // Saved before the strings below are built, since allocating may change errno.
  const int read_errno = errno;
  if (failed) {
    error = std::string(path) + ": " + std::strerror(read_errno);
    return false;
  }
  if (got > max_size) {
    error = std::string(path) + ": larger than " + std::to_string(max_size) + " bytes";
    return false;
  }
  text.resize(got);
  return true;
}

bool ParseMinisignPublicKey(std::string_view base64, MinisignPublicKey& key, std::string& error) {
  RequireSodium();
  std::uint8_t bytes[kPublicKeySize];
  if (!DecodeBase64(base64, bytes, sizeof bytes)) {
    error = "not a minisign public key (base64 of 42 bytes)";
    return false;
  }
  if (std::memcmp(bytes, kLegacyAlgorithm, 2) != 0) {
    error = "not an Ed25519 minisign public key";
    return false;
  }
  // KEY is written only once every check has passed, so a refused line leaves it as it was.
  std::memcpy(key.key_id.data(), bytes + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes + 10, key.key.size());
  return true;
}

bool ParseMinisignPublicKeyFile(std::string_view text, MinisignPublicKey& key, std::string& error) {
  std::vector<std::string_view> lines;
  // The size is tested first, so oversized text is never searched for lines.
  if (text.size() > kMaxMinisignFile || !SplitLines(text, 2, lines)) {
    error = "not a minisign public key file (a comment line and a key line)";
    return false;
  }
  return ParseMinisignPublicKey(lines[1], key, error);
}

bool ParseMinisignSecretKeyFile(std::string_view text, MinisignSecretKey& key, std::string& error) {
  RequireSodium();
  std::vector<std::string_view> lines;
  std::uint8_t bytes[kSecretKeySize];
  // The order matters: lines[1] exists only once SplitLines has succeeded, and the bytes are
  // compared only after a full decode.
  if (text.size() > kMaxMinisignFile || !SplitLines(text, 2, lines) ||
      !DecodeBase64(lines[1], bytes, sizeof bytes) || std::memcmp(bytes, kLegacyAlgorithm, 2) != 0 ||
      std::memcmp(bytes + 4, "B2", 2) != 0) {
    error = "not a minisign secret key file";
    return false;
  }
  // With a password the key id, secret and checksum are stored encrypted, so this must come before
  // they are used; otherwise such a key would be reported as damaged.
  if (bytes[2] != 0 || bytes[3] != 0) {
    sodium_memzero(bytes, sizeof bytes);
    error = "the secret key is protected by a password; make one without (minisign -G -W) or remove the "
            "password (minisign -C -W)";
    return false;
  }
  const std::uint8_t* key_id = bytes + 54;
  const std::uint8_t* secret = key_id + 8;
  const std::uint8_t* checksum = secret + crypto_sign_SECRETKEYBYTES;

  // The checksum when there is one, and always: the public half must be the
  // one the seed gives, so a damaged key never signs.
  bool sound = true;
  // All zeros stand for no checksum, which leaves the key pair comparison below as the only test.
  if (!sodium_is_zero(checksum, 32)) {
    std::uint8_t expected[32];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof expected);
    // The checksum covers 2 + 8 + 64 bytes and leaves out the derivation fields between them. The
    // pieces must be fed in this order.
    crypto_generichash_update(&state, bytes, 2);
    crypto_generichash_update(&state, key_id, 8);
    crypto_generichash_update(&state, secret, crypto_sign_SECRETKEYBYTES);
    crypto_generichash_final(&state, expected, sizeof expected);
    sound = sodium_memcmp(expected, checksum, sizeof expected) == 0;
  }
  std::uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
  std::uint8_t derived[crypto_sign_SECRETKEYBYTES];
  // The first 32 bytes of SECRET are the seed. DERIVED comes out as seed and public key, so
  // comparing all 64 bytes in effect tests the stored public half.
  crypto_sign_seed_keypair(public_key, derived, secret);
  sound = sound && sodium_memcmp(derived, secret, sizeof derived) == 0;
  if (sound) {
    std::memcpy(key.key_id.data(), key_id, key.key_id.size());
    std::memcpy(key.secret.data(), secret, key.secret.size());
  }
  // DERIVED repeats the seed, so it is wiped along with the decoded file, whether or not the key
  // was sound.
  sodium_memzero(derived, sizeof derived);
  sodium_memzero(bytes, sizeof bytes);
  if (!sound) error = "the secret key file is damaged (its checksum or key halves do not match)";
  return sound;
}

std::string MinisignSign(std::string_view message, const MinisignSecretKey& key,
                         std::string_view trusted_comment) {
  RequireSodium();
  std::uint8_t signature[kSignatureSize];
  // Fills the 74 bytes in file order: algorithm at 0, key id at 2, signature at 10.
  std::memcpy(signature, kHashedAlgorithm, 2);
  std::memcpy(signature + 2, key.key_id.data(), key.key_id.size());
  const auto prehash = PrehashOf(message);
  crypto_sign_detached(signature + 10, nullptr, prehash.data(), prehash.size(), key.secret.data());

  // This has to follow the first signature, whose bytes it covers; that ties the comment to this
  // one message.
  const std::vector<std::uint8_t> global_message = GlobalMessage(signature + 10, trusted_comment);
  std::uint8_t global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), key.secret.data());

  std::string text;
  text.append(kUntrustedPrefix).append(kSignatureComment).append("\n");
  text.append(EncodeBase64(signature, sizeof signature)).append("\n");
  // The comment goes in as it is. A line feed in it would make a fifth line, and more than 8192
  // bytes would exceed the limit, both of which MinisignVerify refuses.
  text.append(kTrustedPrefix).append(trusted_comment).append("\n");
  text.append(EncodeBase64(global, sizeof global)).append("\n");
  return text;
}

MinisignResult MinisignVerify(std::string_view message, std::string_view signature_file,
                              const MinisignPublicKey& key, std::string& trusted_comment,
                              std::string& error) {
  RequireSodium();
  std::vector<std::string_view> lines;
  std::uint8_t signature[kSignatureSize];
  std::uint8_t global[crypto_sign_BYTES];
  // The checks rely on their order: the four lines exist once SplitLines succeeds, and the prefix
  // length can be subtracted from lines[2] only after starts_with has shown the line is that long.
  if (signature_file.size() > kMaxMinisignFile || !SplitLines(signature_file, 4, lines) ||
      !lines[0].starts_with(kUntrustedPrefix) || !DecodeBase64(lines[1], signature, sizeof signature) ||
      !lines[2].starts_with(kTrustedPrefix) || lines[2].size() - kTrustedPrefix.size() > kMaxTrustedComment ||
      !DecodeBase64(lines[3], global, sizeof global)) {
    error = "the signature file is not in minisign's format";
    return MinisignResult::kMalformed;
  }
  const bool hashed = std::memcmp(signature, kHashedAlgorithm, 2) == 0;
  if (!hashed && std::memcmp(signature, kLegacyAlgorithm, 2) != 0) {
    error = "the signature uses an unknown algorithm";
    return MinisignResult::kMalformed;
  }
  // Compared before any cryptography, so that a signature by another key is reported as such and
  // not as a changed file. Neither signature covers the key id: altering it gives kOtherKey.
  if (std::memcmp(signature + 2, key.key_id.data(), key.key_id.size()) != 0) {
    std::array<std::uint8_t, 8> other{};
    std::memcpy(other.data(), signature + 2, other.size());
    error = "signed with key " + MinisignKeyIdText(other) + ", not with the trusted key " +
            MinisignKeyIdText(key.key_id);
    return MinisignResult::kOtherKey;
  }
  int verified = -1;
  // The algorithm bytes choose what is verified. Relabelling a prehashed signature "Ed" makes the
  // raw message the input, and verification fails.
  if (hashed) {
    const auto prehash = PrehashOf(message);
    verified = crypto_sign_verify_detached(signature + 10, prehash.data(), prehash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature + 10, reinterpret_cast<const unsigned char*>(message.data()),
                                           message.size(), key.key.data());
  }
  if (verified != 0) {
    error = "the signature does not match the file";
    return MinisignResult::kBadSignature;
  }
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  const std::vector<std::uint8_t> global_message = GlobalMessage(signature + 10, comment);
  if (crypto_sign_verify_detached(global, global_message.data(), global_message.size(), key.key.data()) != 0) {
    error = "the trusted comment does not match its signature";
    return MinisignResult::kBadComment;
  }
  // Assigned last, so the caller's string changes only when both signatures hold.
  trusted_comment = comment;
  return MinisignResult::kValid;
}
