// A damaged store file is said to be damaged, never read as if it were
// whole: a store cut short anywhere, and stores whose file is shorter than
// its header says while the write-ahead log does or does not hold the rest.
#include "platform/registry/registry.h"

#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reg = platform::registry;

namespace {

constexpr auto kRoot = reg::Root::CurrentUser;
constexpr const char* kLauncherKey = "Software\\Derumo\\Quorvanel_LF";
constexpr const char* kSetupKey = "SOFTWARE\\Derumo\\Quorvanel_LF\\Setup";
constexpr const char* kRecentKey = "Software\\Derumo\\Quorvanel_LF\\Recent";
constexpr std::size_t kPageSize = 4096;  // SQLite's default here

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Text values by key and name.
using Values = std::map<std::pair<std::string, std::string>, std::string>;

void Write(const std::string& key_path, const Values& values) {
  reg::Key key;
  ASSERT_EQ(reg::Key::create(kRoot, key_path, key), reg::kSuccess) << reg::last_store_error();
  for (const auto& [where, text] : values) {
    if (where.first != key_path) continue;
    ASSERT_EQ(key.set_narrow(where.second, reg::kSz, reinterpret_cast<const std::uint8_t*>(text.data()),
                             static_cast<std::uint32_t>(text.size())),
              reg::kSuccess);
  }
}

// A player's store: the launcher's values, the settings program's, and one
// key of many values, so that the file has grown past its first pages and
// its last page holds values rather than an index.
Values PlayerValues(int recent, const std::string& tag = "") {
  Values values = {
      {{kLauncherKey, "UpdateVersion"}, "1.0.5 build 2026-12-21"},
      {{kLauncherKey, "ManifestSerial"}, "12"},
  };
  for (const char* name : {"2DSample", "3DSample", "widthPixel", "heightPixel", "UseSound", "SoundFrequency",
                           "SoundBit", "Full Screen", "UseMapEffect", "Use3DEffect", "CaptureScreenFormat"})
    values[{kSetupKey, name}] = "8";
  for (int i = 0; i < recent; ++i) {
    std::string text;
    for (int repeat = 0; repeat <= i % 20; ++repeat) text += "text";
    values[{kRecentKey, tag + "Value" + std::to_string(i)}] = text;
  }
  return values;
}

void WriteAll(const Values& values) {
  for (const char* key : {kLauncherKey, kSetupKey, kRecentKey}) Write(key, values);
}

// Reads every value of VALUES through keys opened for reading; "" when all
// read back as written, else what went wrong first.
std::string ReadBack(const Values& values) {
  for (const auto& [where, text] : values) {
    reg::Key key;
    if (reg::Status s = reg::Key::open_for_reading(kRoot, where.first, key); s != reg::kSuccess)
      return where.first + ": " + reg::status_text(s) + " " + reg::last_store_error();
    std::uint8_t buffer[260];
    std::uint32_t size = sizeof buffer;
    if (reg::Status s = key.query_narrow(where.second, nullptr, buffer, &size); s != reg::kSuccess)
      return where.second + ": " + reg::status_text(s) + " " + reg::last_store_error();
    const std::string got(reinterpret_cast<char*>(buffer), size ? size - 1 : 0);
    if (got != text) return where.second + ": read [" + got + "], written [" + text + "]";
  }
  return "";
}

// The newest copy of page 1 in the write-ahead log LOG (one generation, as a
// log that a connection began holds).
std::string NewestPageOne(const std::string& log) {
  constexpr std::size_t kLogHeader = 32, kFrameHeader = 24;
  std::string page;
  for (std::size_t at = kLogHeader; at + kFrameHeader + kPageSize <= log.size();
       at += kFrameHeader + kPageSize) {
    if (BigEndian(log, at) == 1) page = log.substr(at + kFrameHeader, kPageSize);
  }
  return page;
}

class StoreCheckTest : public ::testing::Test {
 protected:
  void RemoveLog() {
    for (const char* suffix : {"-wal", "-shm"}) std::remove((registry_.path() + suffix).c_str());
  }

  test_support::TempRegistry registry_;
};

// Cut anywhere, the store says it is damaged, for reading and writing alike,
// and stays as it is (cuts within the last page once opened as if the store
// were whole, and two of these gave a value shortened, with success). The
// whole file reads.
TEST_F(StoreCheckTest, AStoreCutShortIsDamagedWhereverItIsCut) {
  const Values values = PlayerValues(60);
  WriteAll(values);  // the last connection has closed: everything is in the file
  const std::string whole = test_support::ReadFile(registry_.path());
  ASSERT_EQ(whole.size() % kPageSize, 0u);
  ASSERT_GE(whole.size(), 8 * kPageSize);
  ASSERT_EQ(ReadBack(values), "");

  // A cut to 0 or 1 bytes cannot be told from a store that is being set up
  // (SQLite takes a 1-byte file for an empty one); every other cut counts.
  std::vector<std::size_t> cuts = {2,
                                   99,
                                   100,
                                   kPageSize,
                                   whole.size() - kPageSize,
                                   whole.size() - kPageSize + 1,
                                   whole.size() - 160,  // within the bytes of the last page's values
                                   whole.size() - 100,
                                   whole.size() - 2,
                                   whole.size() - 1};
  for (std::size_t k = 1; k < 32; ++k) cuts.push_back(whole.size() * k / 32);
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(whole.size()) + " bytes");
    RemoveLog();
    const std::string cut_file = whole.substr(0, cut);
    WriteBytes(registry_.path(), cut_file);
    for (const bool writable : {false, true}) {
      reg::Key key;
      const reg::Status status = writable ? reg::Key::create(kRoot, kLauncherKey, key)
                                          : reg::Key::open_for_reading(kRoot, kLauncherKey, key);
      EXPECT_EQ(status, reg::kStoreFailed) << "writable " << writable << ": " << reg::last_store_error();
      EXPECT_TRUE(reg::last_store_damaged());
      const std::string said = "registry store \"" + registry_.path() + "\": damaged: the file holds " +
                               std::to_string(cut) + " bytes";
      EXPECT_EQ(reg::last_store_error().rfind(said, 0), 0u) << reg::last_store_error();
    }
    EXPECT_EQ(reg::status_text(reg::kStoreFailed), "The configuration registry database is corrupt.");
    EXPECT_TRUE(test_support::ReadFile(registry_.path()) == cut_file) << "the damaged store was changed";
  }

  RemoveLog();
  WriteBytes(registry_.path(), whole);
  EXPECT_EQ(ReadBack(values), "");
}

// A store cut while a key is open: the values whose bytes are gone say that
// the store is damaged, and no value reads wrong.
TEST_F(StoreCheckTest, AStoreCutUnderAnOpenKeyIsDamagedNotReadWrong) {
  const Values values = PlayerValues(60);
  WriteAll(values);
  reg::Key key;
  ASSERT_EQ(reg::Key::open_for_reading(kRoot, kRecentKey, key), reg::kSuccess);
  const std::string whole = test_support::ReadFile(registry_.path());
  WriteBytes(registry_.path(), whole.substr(0, whole.size() - 100));

  int damaged = 0;
  for (const auto& [where, text] : values) {
    if (where.first != kRecentKey) continue;
    std::uint8_t buffer[260];
    std::uint32_t size = sizeof buffer;
    const reg::Status status = key.query_narrow(where.second, nullptr, buffer, &size);
    if (status == reg::kStoreFailed && reg::last_store_damaged()) {
      ++damaged;
      continue;
    }
    ASSERT_EQ(status, reg::kSuccess) << where.second;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size - 1), text) << where.second;
  }
  EXPECT_GT(damaged, 0);
}

// The file may lag behind its write-ahead log, or its header may run ahead
// of it (a checkpoint killed after it wrote page 1): the store is sound when
// the log holds what the file lacks, and damaged when nothing does.
TEST_F(StoreCheckTest, AFileShorterThanItsHeaderIsSoundOnlyWhenTheLogHoldsTheRest) {
  const Values before = PlayerValues(20);
  WriteAll(before);
  // A program holds the store open while another writes: the new values and
  // the pages they need are in the log only.
  reg::Key holder;
  ASSERT_EQ(reg::Key::create(kRoot, kLauncherKey, holder), reg::kSuccess);
  Values after = PlayerValues(80, "New");
  Write(kRecentKey, after);
  after.insert(before.begin(), before.end());
  EXPECT_EQ(ReadBack(after), "") << "read beside a live log";

  const std::string file = test_support::ReadFile(registry_.path());
  const std::string log = test_support::ReadFile(registry_.path() + "-wal");
  const std::string page_one = NewestPageOne(log);
  ASSERT_EQ(page_one.size(), kPageSize);
  std::string ahead = file;
  ahead.replace(0, kPageSize, page_one);
  ASSERT_GT(BigEndian(ahead, 28) * kPageSize, file.size()) << "the values did not grow the store";

  const struct {
    const char* what;
    const std::string& file;
    std::optional<std::string> log;
    bool sound;
  } cases[] = {
      {"the file as it stands and its live log", file, log, true},
      {"the header ahead of the file, the log holding the rest", ahead, log, true},
      {"the header ahead of the file, no log", ahead, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempRegistry copy;
    WriteBytes(copy.path(), c.file);
    if (c.log) WriteBytes(copy.path() + "-wal", *c.log);
    const std::string read = ReadBack(after);
    if (c.sound) {
      EXPECT_EQ(read, "");
    } else {
      EXPECT_NE(read.find("The configuration registry database is corrupt. registry store \"" + copy.path() +
                          "\": damaged: the file holds " + std::to_string(c.file.size()) + " bytes"),
                std::string::npos)
          << read;
    }
  }
}

}  // namespace
