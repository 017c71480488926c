// The decision a run takes on a fetched manifest and its signature, as a
// table: each case names what the server sent and what the client knows.
#include "launcher/patch/manifest_check.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir/temp_dir.h"

namespace {

// The two halves have to carry one key id. A signature names the id of the key that made it, and
// one with an id other than the trusted key's is refused with both ids in the log.
struct KeyPair {
  MinisignPublicKey public_key;
  MinisignSecretKey secret_key;
};

// Fills PAIR instead of returning it, because ASSERT_GE can only be used in a function that
// returns void. sodium_init may be called again for the second pair: it then returns 1, and only a
// negative result is a failure.
void MakeKeyPair(KeyPair& pair) {
  ASSERT_GE(sodium_init(), 0);
  // Random ids keep the trusted and the other pair apart, so the case signed by another key is
  // refused for its id and its log text can name both.
  randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
  pair.secret_key.key_id = pair.public_key.key_id;
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.secret.data());
}

constexpr std::int64_t kExpires = 1767225600;  // 2026-01-01T00:00:00Z
// One day before expiry. Both times are fixed, so the result does not depend on the clock of the
// machine.
constexpr std::int64_t kNow = kExpires - 86400;

// Leaves the file list and channel empty, so the text is of version 1 and suits a client without a
// channel. Texts of two serials differ in the serial line alone, which lets one stand in for an
// older manifest.
std::string ManifestOfSerial(std::uint64_t serial) {
  Manifest m;
  m.version = "1.0.5";
  m.serial = serial;
  m.expires = kExpires;
  m.files = {{"./Quorvanel.bin", 5, Sha256Of("12345")}};
  return ManifestText(m);
}

TEST(ManifestCheck, DecidesOnWhatTheServerSent) {
  KeyPair trusted, other;
  MakeKeyPair(trusted);
  MakeKeyPair(other);
  const std::string manifest = ManifestOfSerial(7);
  // The comment needs its "file:" part: a case below looks for it and inserts an "x" there, to
  // change the comment but not the manifest.
  const std::string signature = MinisignSign(manifest, trusted.secret_key, "timestamp:1\tfile:filelist.manifest");

  // The defaults describe a run that succeeds: no serial stored yet and a time before expiry. A
  // case changes only what it is about.
  struct Served {
    std::optional<std::string> manifest, signature;
    std::uint64_t last_serial = 0;
    std::int64_t now = kNow;
  };
  struct Case {
    std::string name;
    std::function<void(Served&)> change;
    ManifestProblem problem;
    std::string log_text;  // its beginning
  };
  const std::string refused = "[ERROR] Manifest check failed (";
  // The limits are tried from both sides. Serial 7 passes with 7 stored and fails with 8; the
  // manifest is good at kExpires - 1 and expired at kExpires. Byte 30 is the first dot of the
  // version, 21 bytes of first line and 8 of "version " plus the "1" coming before it, so the
  // changed text reads "1/0.5". The oversized manifest keeps its old signature and still counts as
  // invalid, so its size is judged before the signature.
  const std::vector<Case> cases = {
      {"valid", [](Served&) {}, ManifestProblem::kNone,
       "Manifest verified : version [1.0.5] serial [7] expires [2026-01-01T00:00:00Z] key [" +
           MinisignKeyIdText(trusted.public_key.key_id) + "]\n"},
      {"serial equal to the stored one", [](Served& s) { s.last_serial = 7; }, ManifestProblem::kNone, ""},
      {"a second before it expires", [](Served& s) { s.now = kExpires - 1; }, ManifestProblem::kNone, ""},
      {"no manifest", [](Served& s) { s.manifest.reset(); }, ManifestProblem::kMissing,
       refused + "missing): the patch server has no manifest\n"},
      {"no signature", [](Served& s) { s.signature.reset(); }, ManifestProblem::kMissing,
       refused + "missing): the patch server has no signature of the manifest\n"},
      {"signed by another key",
       [&](Served& s) { s.signature = MinisignSign(manifest, other.secret_key, "timestamp:1"); },
       ManifestProblem::kBadSignature,
       refused + "bad signature): signed with key " + MinisignKeyIdText(other.public_key.key_id) +
           ", not with the trusted key " + MinisignKeyIdText(trusted.public_key.key_id) + "\n"},
      {"a byte of the manifest changed", [](Served& s) { (*s.manifest)[30] ^= 1; },
       ManifestProblem::kBadSignature, refused + "bad signature): the signature does not match the file\n"},
      {"an older signed manifest with this one's signature",
       [](Served& s) { s.manifest = ManifestOfSerial(6); }, ManifestProblem::kBadSignature,
       refused + "bad signature): the signature does not match the file\n"},
      {"the trusted comment changed", [](Served& s) { s.signature->insert(s.signature->find("file:"), "x"); },
       ManifestProblem::kBadSignature,
       refused + "bad signature): the trusted comment does not match its signature\n"},
      {"an empty signature", [](Served& s) { s.signature = ""; }, ManifestProblem::kBadSignature,
       refused + "bad signature): the signature file is not in minisign's format\n"},
      {"signed, but not a manifest",
       [&](Served& s) {
         // The new text is signed again. With the old signature the case would end as a bad
         // signature and never reach the parser.
         s.manifest = "<html>Not Found</html>\n";
         s.signature = MinisignSign(*s.manifest, trusted.secret_key, "timestamp:1");
       },
       ManifestProblem::kInvalid, refused + "invalid): line 1: not a manifest of version 1 or 2\n"},
      {"larger than any manifest", [](Served& s) { s.manifest->resize(kMaxManifestSize + 1, '\n'); },
       ManifestProblem::kInvalid, refused + "invalid): the manifest is larger than 64 MiB\n"},
      {"expired", [](Served& s) { s.now = kExpires; }, ManifestProblem::kExpired,
       refused + "expired): the manifest expired at 2026-01-01T00:00:00Z (now 2026-01-01T00:00:00Z)\n"},
      {"an old tree served again", [](Served& s) { s.last_serial = 8; }, ManifestProblem::kRollback,
       refused + "rollback): serial 7 is below the serial 8 of the last update\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that no change carries over to the next one.
    Served served{manifest, signature};
    c.change(served);
    // A file that is absent must become nullopt, while an empty one stays a present file of no
    // bytes: the first gives "missing", the second "bad signature". The views point into the
    // strings of served, which outlive the call. The run names "filelist" and the manifest names
    // no list, which is accepted.
    const ManifestCheck check =
        CheckManifest(served.manifest ? std::optional<std::string_view>(*served.manifest) : std::nullopt,
                      served.signature ? std::optional<std::string_view>(*served.signature) : std::nullopt,
                      trusted.public_key, {"1.0.5", "filelist", "", served.last_serial, served.now});
    EXPECT_EQ(check.problem, c.problem) << check.log_text;
    EXPECT_EQ(check.ok(), c.problem == ManifestProblem::kNone);
    // The text is compared whole, line feed included. A case with an empty text checks the problem
    // alone.
    if (!c.log_text.empty()) {
      EXPECT_EQ(check.log_text, c.log_text);
    }
    if (check.ok()) {
      EXPECT_EQ(check.manifest.serial, 7u);
      ASSERT_EQ(check.manifest.files.size(), 1u);
      EXPECT_EQ(check.manifest.files[0].path, "./Quorvanel.bin");
    }
  }
}

// A signed manifest still has to be of the tree the run updates to: the
// version and file list of the unsigned version file, and this client's
// channel, exactly (none for none).
TEST(ManifestCheck, TakesOnlyTheTreeOfTheRun) {
  // The version comes last with a default, so only the row about a wrong version has to give one.
  struct Case {
    std::string file_list, channel;  // of the manifest; no file list: written before trees named it
    std::string run_channel;
    ManifestProblem problem;
    std::string detail;
    std::string version = "1.0.5";
  };
  const std::vector<Case> cases = {
      {"filelist", "", "", ManifestProblem::kNone, ""},
      {"filelist", "beta", "beta", ManifestProblem::kNone, ""},
      {"", "", "", ManifestProblem::kNone, ""},
      {"filelist", "beta", "", ManifestProblem::kOtherChannel,
       "the manifest is for channel [beta], this client takes no channel"},
      {"filelist", "", "live", ManifestProblem::kOtherChannel,
       "the manifest is for no channel, this client takes channel [live]"},
      {"", "", "live", ManifestProblem::kOtherChannel,
       "the manifest is for no channel, this client takes channel [live]"},
      {"filelist", "beta", "live", ManifestProblem::kOtherChannel,
       "the manifest is for channel [beta], this client takes channel [live]"},
      {"filelist", "Live", "live", ManifestProblem::kOtherChannel,
       "the manifest is for channel [Live], this client takes channel [live]"},
      {"betalist", "live", "live", ManifestProblem::kInvalid,
       "the manifest is for file list [betalist], the version file names [filelist]"},
      {"filelist", "live", "live", ManifestProblem::kInvalid,
       "the manifest is for version [1.0.6], the version file announces [1.0.5]", "1.0.6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_list + " " + c.channel + " " + c.run_channel);
    Manifest m;
    m.version = c.version;
    m.serial = 7;
    m.expires = kExpires;
    m.file_list = c.file_list;
    m.channel = c.channel;
    // The stored serial equals the manifest's and the time is before expiry, so only the
    // comparison with the tree can refuse a row.
    const ManifestRun run{"1.0.5", "filelist", c.run_channel, 7, kNow};
    std::string detail;
    EXPECT_EQ(CheckManifestForRun(m, run, detail), c.problem);
    EXPECT_EQ(detail, c.detail);
    // What the check-files run without a key asks: the version file's part only.
    if (c.problem != ManifestProblem::kOtherChannel) {
      // The rows with another channel are left out since their version and file list agree with
      // the run; this function would return an empty text for them, not the row's detail.
      EXPECT_EQ(ManifestVersionFileProblem(m, run.version, run.file_list), c.detail);
    }
  }
}

TEST(ManifestCheck, TrustedKeysComeFromMinisignPublicKeyFiles) {
  test_support::TempDir dir("manifest_check_test");
  MinisignPublicKey key;
  std::string error;
  const std::string file = QUORVANEL_SOURCE_DIR "/launcher/patch/testdata/password_removed.pub";
  ASSERT_TRUE(LoadTrustedKey(file.c_str(), key, error)) << error;
  EXPECT_EQ(MinisignKeyIdText(key.key_id), "BC98F0C6003D3C03");

  EXPECT_FALSE(LoadTrustedKey((dir / "missing.pub").c_str(), key, error));
  EXPECT_EQ(error, dir / "missing.pub" + ": No such file or directory");
  // One byte over the limit, so the file is refused for its size before its content matters.
  test_support::WriteFile(dir / "big.pub", std::string(kMaxMinisignFile + 1, 'R'));
  EXPECT_FALSE(LoadTrustedKey((dir / "big.pub").c_str(), key, error));
  EXPECT_EQ(error, dir / "big.pub" + ": larger than 16384 bytes");
  // Two lines as in a real key file, but three base64 characters cannot hold the 42 bytes of a
  // key: 2 for the algorithm, 8 for the id and 32 for the key itself.
  test_support::WriteFile(dir / "bad.pub", "untrusted comment: x\nRWQ\n");
  EXPECT_FALSE(LoadTrustedKey((dir / "bad.pub").c_str(), key, error));
  EXPECT_EQ(error, dir / "bad.pub" + ": not a minisign public key (base64 of 42 bytes)");
}

}  // namespace
