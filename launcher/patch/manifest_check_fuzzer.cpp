// Fuzzes the check a run makes of a manifest it fetched, past the signature:
// the manifest is signed here with a key the check trusts, so that the
// parser and the checks against the run are reached. A manifest is taken
// only when it is the exact text signed, reads as a manifest, has not
// expired at NOW, has a serial not below the stored one, and is of the run's
// tree: its version, its file list (when it names one) and the client's
// channel. One changed after signing, or signed with another key of the same
// id, is never taken; one of another channel is refused as that. Either way
// the check writes one log line.
//
// Input: lines "stored serial", "now" (seconds since 1970), "how" ("s" signs
// the rest, "t" changes its last byte after signing, "o" signs it with
// another key), and the run's "version", "file list" and "channel"; the rest
// of the input is the manifest.
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/patch/manifest.h"
#include "launcher/patch/manifest_check.h"
#include "launcher/patch/minisign.h"

namespace {

struct KeyPair {
  MinisignPublicKey public_key;
  MinisignSecretKey secret_key;
};

// A key pair made from SEED, both halves under one key id.
void MakeKeyPair(std::uint8_t seed, KeyPair& pair) {
  std::uint8_t seed_bytes[crypto_sign_SEEDBYTES];
  std::memset(seed_bytes, seed, sizeof seed_bytes);
  if (crypto_sign_seed_keypair(pair.public_key.key.data(), pair.secret_key.secret.data(), seed_bytes) != 0) {
    std::abort();
  }
  pair.public_key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  pair.secret_key.key_id = pair.public_key.key_id;
}

std::string_view TakeLine(std::string_view& input) {
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

std::int64_t Number(std::string_view text) {
  return std::strtoll(std::string(text.substr(0, 24)).c_str(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static KeyPair trusted, other;
  static const bool keys = [] {
    if (sodium_init() < 0) std::abort();
    MakeKeyPair(7, trusted);
    MakeKeyPair(8, other);
    return true;
  }();
  (void)keys;

  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto last_serial = static_cast<std::uint64_t>(Number(TakeLine(input)));
  const std::int64_t now = Number(TakeLine(input));
  const std::string_view how = TakeLine(input);
  ManifestRun run;
  run.last_serial = last_serial;
  run.now = now;
  run.version = TakeLine(input);
  run.file_list = TakeLine(input);
  run.channel = TakeLine(input);
  const std::string signed_text(input);
  std::string served = signed_text;
  const char mode = how.empty() ? 's' : how[0];
  if (mode == 't' && !served.empty()) served.back() ^= 0x01;
  const std::string signature =
      MinisignSign(signed_text, mode == 'o' ? other.secret_key : trusted.secret_key, "timestamp:0\tfile:x");

  const ManifestCheck check = CheckManifest(served, signature, trusted.public_key, run);

  const std::string& log = check.log_text;
  if (log.empty() || log.back() != '\n' || log.find('\n') != log.size() - 1) std::abort();
  if (!check.ok()) {
    const std::string start =
        std::string("[ERROR] Manifest check failed (") + ManifestProblemName(check.problem);
    if (!log.starts_with(start)) std::abort();
    if (served == signed_text && mode != 'o' && check.problem == ManifestProblem::kBadSignature) std::abort();
    if (check.problem == ManifestProblem::kOtherChannel) {
      Manifest parsed;
      std::string error;
      if (!ParseManifest(served, parsed, error) || parsed.channel == run.channel) std::abort();
    }
    return 0;
  }
  if (served != signed_text || mode == 'o') std::abort();
  if (!log.starts_with("Manifest verified : version [" + check.manifest.version + "]")) std::abort();
  const Manifest& m = check.manifest;
  if (now >= m.expires || m.serial < last_serial || m.version != run.version || m.channel != run.channel ||
      (!m.file_list.empty() && m.file_list != run.file_list)) {
    std::abort();
  }
  Manifest parsed;
  std::string error;
  if (!ParseManifest(served, parsed, error) || ManifestText(check.manifest) != served) std::abort();
  return 0;
}
