// Signatures in minisign's format, checked against the real minisign
// program both ways: what we sign it accepts, what it signs we accept, and
// what it refuses we refuse.
#include "launcher/patch/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

// The code stays -1 when the shell cannot be started, and is -1 too when it ends by a signal, so
// neither passes for success.
struct Command {
  int code = -1;
  std::string output;
};

// Runs COMMAND through the shell with its error output merged into the same pipe, so a failed
// expectation can print what the program said.
Command Shell(const std::string& command) {
  Command result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char block[4096];
  // Reads until end of file before pclose, so a program with much output is not left blocked on a
  // full pipe. The length is given to append because the output may hold NULs.
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) result.output.append(block, got);
  const int status = ::pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The line feeds are dropped and a last line without one still counts: "a\nb" and "a\nb\n" both
// give "a" and "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // When no line feed is left, end - at is larger than the rest of the text, and substr stops at
    // its end.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Puts a line feed after every line, the last included, so Joined(Lines(text)) restores a text
// that ends with one. No lines give an empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Decodes a base64 line, lets CHANGE alter the bytes, encodes it again.
std::string Rewritten(const std::string& base64, const std::function<void(std::vector<std::uint8_t>&)>& change) {
  // Base64 turns four characters into at most three bytes, so the text's own length is room
  // enough.
  std::vector<std::uint8_t> bytes(base64.size());
  std::size_t size = 0;
  // With a null end pointer libsodium refuses characters left over after the base64. The test is
  // then marked failed, but a value still has to be returned, so the line goes back unchanged.
  if (sodium_base642bin(bytes.data(), bytes.size(), base64.data(), base64.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    ADD_FAILURE() << "not base64: " << base64;
    return base64;
  }
  bytes.resize(size);
  // CHANGE must keep the number of bytes, since the encoding below uses the size taken before it.
  change(bytes);
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Each test gets its own directory with a fresh key pair, "key.pub" and "key.key", and a file
// "manifest" holding message_. The minisign program must be found by the shell.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed here because Rewritten calls libsodium directly, without going through our functions
    // that initialise it.
    ASSERT_EQ(sodium_init() < 0, false);
    MakeKeys("key");
    WriteFile(dir_ / "manifest", message_);
  }

  // -W makes a key without a password, the only kind ParseMinisignSecretKeyFile takes, and keeps
  // minisign from asking for one.
  void MakeKeys(const std::string& name) {
    const Command made = Shell("minisign -G -W -p '" + (dir_ / name) + ".pub' -s '" + (dir_ / name) + ".key'");
    ASSERT_EQ(made.code, 0) << made.output;
  }

  MinisignPublicKey PublicKey(const std::string& name) {
    MinisignPublicKey key;
    std::string error;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // cannot stand in a function that gives back a key.
    EXPECT_TRUE(ParseMinisignPublicKeyFile(ReadFile(dir_ / (name + ".pub")), key, error)) << error;
    return key;
  }

  // minisign -V of FILE and its signature SIGNATURE with the key NAME.
  Command MinisignVerifies(const std::string& file, const std::string& signature,
                           const std::string& name = "key", const std::string& flags = "") {
    // The signature is named with -x, so it need not be called after the file it signs.
    return Shell("minisign -V " + flags + " -p '" + (dir_ / name) + ".pub' -m '" + (dir_ / file) + "' -x '" +
               (dir_ / signature) + "'");
  }

  test_support::TempDir dir_{"minisign_test"};
  // The explicit length carries the string past the NUL at index 35, where construction from the
  // bare literal would stop, so signing and verifying are tried on a message that is not plain
  // text.
  const std::string message_ = std::string("quorvanel-manifest 1\nversion 1.0.5\n\0binary\xff", 42);
};

TEST_F(MinisignTest, MinisignAcceptsOurSignatures) {
  MinisignSecretKey secret;
  std::string error;
  ASSERT_TRUE(ParseMinisignSecretKeyFile(ReadFile(dir_ / "key.key"), secret, error)) << error;
  const MinisignPublicKey key = PublicKey("key");
  // Both files come from one minisign -G, so the ids agree only if the two parsers read them at
  // the right offsets.
  EXPECT_EQ(secret.key_id, key.key_id);

  // The tabs check that the comment passes through both programs byte for byte.
  const std::string comment = "timestamp:1700000000\tfile:manifest\thashed";
  const std::string signature = MinisignSign(message_, secret, comment);
  WriteFile(dir_ / "manifest.minisig", signature);
  // -H: only the prehashed form, the one we write.
  const Command checked = MinisignVerifies("manifest", "manifest.minisig", "key", "-H");
  EXPECT_EQ(checked.code, 0) << checked.output;
  // An exit code of 0 shows that both signatures hold; this shows that minisign also read the same
  // comment out of the file.
  EXPECT_NE(checked.output.find("Trusted comment: " + comment + "\n"), std::string::npos) << checked.output;
  EXPECT_EQ(Lines(signature)[0], "untrusted comment: signature from quorvanel-mkpatch secret key");

  std::string trusted;
  EXPECT_EQ(MinisignVerify(message_, signature, key, trusted, error), MinisignResult::kValid) << error;
  EXPECT_EQ(trusted, comment);
  // minisign ends the first line of the public key file with the key id, so cutting the words
  // before it leaves its own spelling of the id to compare with.
  EXPECT_EQ(MinisignKeyIdText(key.key_id),
            Lines(ReadFile(dir_ / "key.pub"))[0].substr(
                std::string("untrusted comment: minisign public key ").size()));
}

TEST_F(MinisignTest, WeAcceptMinisignsSignaturesInBothForms) {
  // Without a flag minisign signs the digest, with -l the message itself, so the two rounds take
  // the two branches of MinisignVerify. The second round replaces the manifest.minisig of the
  // first.
  for (const std::string flags : {"", "-l"}) {
    SCOPED_TRACE(flags);
    const Command signed_ = Shell("minisign -S " + flags + " -s '" + (dir_ / "key.key") + "' -m '" +
                                (dir_ / "manifest") + "' -t 'built by the test'");
    ASSERT_EQ(signed_.code, 0) << signed_.output;
    const std::string signature = ReadFile(dir_ / "manifest.minisig");
    // The first two base64 characters hold the first 12 bits: all of "E" and the upper half of the
    // next letter. 0x45 0x44 gives 17 and 20, "RU"; 0x45 0x64 gives 17 and 22, "RW".
    EXPECT_EQ(signature.substr(signature.find('\n') + 1, 2), flags.empty() ? "RU" : "RW");  // "ED" or "Ed"
    std::string trusted, error;
    EXPECT_EQ(MinisignVerify(message_, signature, PublicKey("key"), trusted, error), MinisignResult::kValid)
        << error;
    EXPECT_EQ(trusted, "built by the test");
  }
}

// Every case alters minisign's own signature of the manifest (or the
// manifest, or the key); minisign -V must give the same verdict as we do.
TEST_F(MinisignTest, RefusesWhatMinisignRefuses) {
  // The second pair exists for the case that verifies with a key that did not sign.
  MakeKeys("other");
  ASSERT_EQ(Shell("minisign -S -s '" + (dir_ / "key.key") + "' -m '" + (dir_ / "manifest") + "'").code, 0);
  const std::vector<std::string> good = Lines(ReadFile(dir_ / "manifest.minisig"));
  ASSERT_EQ(good.size(), 4u);

  // CHANGE works on copies of the message, the signature's lines and the name of the key to verify
  // with, and may alter any of them.
  struct Case {
    std::string name;
    MinisignResult expected;
    std::function<void(std::string& message, std::vector<std::string>& lines, std::string& key)> change;
  };
  // Makes a change for Rewritten that inverts the lowest bit of byte AT, so the byte is sure to
  // differ; at() throws if the offset lies outside the data.
  auto flip = [](std::size_t at) { return [at](std::vector<std::uint8_t>& b) { b.at(at) ^= 0x01; }; };
  const std::vector<Case> cases = {
      {"as made", MinisignResult::kValid, [](auto&, auto&, auto&) {}},
      {"carriage returns", MinisignResult::kValid,
       [](auto&, auto& lines, auto&) { for (auto& l : lines) l += "\r"; }},
      {"another key", MinisignResult::kOtherKey, [](auto&, auto&, auto& key) { key = "other"; }},
      {"a byte of the manifest changed", MinisignResult::kBadSignature,
       [](auto& message, auto&, auto&) { message[20] ^= 0x20; }},
      {"a byte added to the manifest", MinisignResult::kBadSignature,
       [](auto& message, auto&, auto&) { message += "\n"; }},
      {"the signature changed", MinisignResult::kBadSignature,
       [&](auto&, auto& lines, auto&) { lines[1] = Rewritten(lines[1], flip(40)); }},
      {"the key id changed", MinisignResult::kOtherKey,
       [&](auto&, auto& lines, auto&) { lines[1] = Rewritten(lines[1], flip(3)); }},
      {"an unknown algorithm", MinisignResult::kMalformed,
       [&](auto&, auto& lines, auto&) { lines[1] = Rewritten(lines[1], [](auto& b) { b[1] = 'x'; }); }},
      {"the legacy algorithm named for a prehashed signature", MinisignResult::kBadSignature,
       [&](auto&, auto& lines, auto&) { lines[1] = Rewritten(lines[1], [](auto& b) { b[1] = 'd'; }); }},
      {"the trusted comment changed", MinisignResult::kBadComment,
       [](auto&, auto& lines, auto&) { lines[2] += "x"; }},
      {"the global signature changed", MinisignResult::kBadComment,
       [&](auto&, auto& lines, auto&) { lines[3] = Rewritten(lines[3], flip(10)); }},
      {"no untrusted comment prefix", MinisignResult::kMalformed,
       [](auto&, auto& lines, auto&) { lines[0] = "signature"; }},
      {"no trusted comment prefix", MinisignResult::kMalformed,
       [](auto&, auto& lines, auto&) { lines[2] = lines[2].substr(1); }},
      {"a signature line cut short", MinisignResult::kMalformed,
       [](auto&, auto& lines, auto&) { lines[1].resize(lines[1].size() - 4); }},
      {"no global signature", MinisignResult::kMalformed, [](auto&, auto& lines, auto&) { lines.pop_back(); }},
      {"only the untrusted comment", MinisignResult::kMalformed, [](auto&, auto& lines, auto&) { lines.resize(1); }},
      {"empty", MinisignResult::kMalformed, [](auto&, auto& lines, auto&) { lines.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = message_;
    // Every case starts again from the unaltered signature, so changes do not add up.
    std::vector<std::string> lines = good;
    std::string key = "key";
    c.change(message, lines, key);
    const std::string signature = Joined(lines);
    // Written under another name, so the manifest and its signature stay as they were.
    WriteFile(dir_ / "case", message);
    WriteFile(dir_ / "case.minisig", signature);

    std::string trusted, error;
    EXPECT_EQ(MinisignVerify(message, signature, PublicKey(key), trusted, error), c.expected) << error;
    const Command minisign = MinisignVerifies("case", "case.minisig", key);
    // minisign's exit code only tells accepted from refused, so the exact reason is checked on our
    // side alone.
    EXPECT_EQ(minisign.code == 0, c.expected == MinisignResult::kValid) << minisign.output;
  }

  // Cut anywhere, the file is refused.
  const std::string whole = Joined(good);
  // Stops short of whole.size() - 1, the length that lacks only the last line feed and is accepted
  // below. Steps of 7 put cuts in different lines without trying every length.
  for (std::size_t size = 0; size < whole.size() - 1; size += 7) {
    std::string trusted, error;
    EXPECT_NE(MinisignVerify(message_, whole.substr(0, size), PublicKey("key"), trusted, error),
              MinisignResult::kValid)
        << size;
  }
  // The last line feed may be missing; nothing may follow it.
  std::string trusted, error;
  EXPECT_EQ(MinisignVerify(message_, whole.substr(0, whole.size() - 1), PublicKey("key"), trusted, error),
            MinisignResult::kValid);
  // The four lines are in order, but "more" is left over after them, which SplitLines refuses.
  EXPECT_EQ(MinisignVerify(message_, whole + "more\n", PublicKey("key"), trusted, error), MinisignResult::kMalformed);
}

TEST_F(MinisignTest, ReadsOnlySoundKeyFilesWithoutPassword) {
  std::string error;
  MinisignSecretKey secret;
  const std::vector<std::string> key_lines = Lines(ReadFile(dir_ / "key.key"));

  // Made by minisign -G with a password, which minisign -C -W then removed:
  // unlike a key made with -W it carries a checksum.
  const std::string source = QUORVANEL_SOURCE_DIR "/launcher/patch/testdata/password_removed";
  // This key takes the checksum branch of ParseMinisignSecretKeyFile with a checksum that minisign
  // computed, so it shows that ours covers the same bytes.
  ASSERT_TRUE(ParseMinisignSecretKeyFile(ReadFile(source + ".key"), secret, error)) << error;
  // Loading the key is not enough: minisign must also accept what it signs, under the public key
  // stored beside it.
  WriteFile(dir_ / "manifest.minisig", MinisignSign(message_, secret, "with checksum"));
  const Command checked =
      Shell("minisign -V -p '" + source + ".pub' -m '" + (dir_ / "manifest") + "' -x '" + (dir_ / "manifest.minisig") + "'");
  EXPECT_EQ(checked.code, 0) << checked.output;

  // ERROR is only the beginning of the expected message.
  struct Case {
    std::string name, text, error;
  };
  const std::vector<std::string> removed = Lines(ReadFile(source + ".key"));
  // In the decoded key line byte 70 lies in the seed (62 to 93), so the public half no longer fits
  // it, and byte 130 lies in the checksum (126 to 157). The public key file does split into two
  // lines but decodes to 42 bytes instead of 158.
  const std::vector<Case> cases = {
      {"with a password",
       Joined({key_lines[0], Rewritten(key_lines[1],
                                       [](auto& b) {
                                         // Bytes 2 and 3 name the key derivation, and anything but
                                         // two zeros counts as a password. Only the label changes
                                         // here, which is enough, as it is tested before the key
                                         // itself.
                                         b[2] = 'S';
                                         b[3] = 'c';
                                       })}),
       "the secret key is protected by a password"},
      {"a damaged secret", Joined({key_lines[0], Rewritten(key_lines[1], [](auto& b) { b[70] ^= 1; })}),
       "the secret key file is damaged"},
      {"a damaged checksum", Joined({removed[0], Rewritten(removed[1], [](auto& b) { b[130] ^= 1; })}),
       "the secret key file is damaged"},
      {"a public key file", ReadFile(dir_ / "key.pub"), "not a minisign secret key file"},
      {"one line", key_lines[1], "not a minisign secret key file"},
  };
  for (const Case& c : cases) {
    MinisignSecretKey refused;
    EXPECT_FALSE(ParseMinisignSecretKeyFile(c.text, refused, error)) << c.name;
    // Compares beginnings, since the password message goes on with advice on how to make a usable
    // key.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
  }

  MinisignPublicKey key;
  // The secret key file has the two lines asked for, so it gets as far as the base64, where 158
  // bytes do not fit into 42.
  EXPECT_FALSE(ParseMinisignPublicKeyFile(ReadFile(dir_ / "key.key"), key, error));
  EXPECT_EQ(error, "not a minisign public key (base64 of 42 bytes)");
  // The key line alone is refused here, though ParseMinisignPublicKey would take it: the file form
  // needs a line before it.
  EXPECT_FALSE(ParseMinisignPublicKeyFile(Lines(ReadFile(dir_ / "key.pub"))[1], key, error));
  // The first line is not read, as minisign does not read it.
  EXPECT_TRUE(ParseMinisignPublicKeyFile("anything\n" + Lines(ReadFile(dir_ / "key.pub"))[1], key, error));
}

}  // namespace
