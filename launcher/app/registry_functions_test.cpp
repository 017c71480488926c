/*
 * Tests the registry functions against temporary stores, so the user's own values stay untouched.
 * Values of several types and lengths are written first and then read back through ReadRegValue,
 * to fix the limit of 260 bytes and what the buffer holds after each kind of failure. Another test
 * looks at the stored form directly through the registry layer. The last one runs the probe
 * program with a store path that cannot work and reads the log it leaves.
 */
#include "launcher/app/registry_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "launcher/app/probe_test_fixture.h"
#include "tests/support/temp_registry/temp_registry.h"

namespace {

constexpr const char* kKey = "Software\\Derumo\\Quorvanel_LF";

// Stores the bytes exactly as given, without the text conversion of WriteRegValue, so that types
// other than text can be tested. A failed ASSERT in here leaves only this helper, not the test
// that called it.
void SetRaw(const char* name, std::uint32_t type, const std::string& bytes) {
  platform::registry::Key key;
  ASSERT_EQ(platform::registry::Key::create(platform::registry::Root::CurrentUser, kKey, key),
            platform::registry::kSuccess);
  ASSERT_EQ(key.set(name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    static_cast<std::uint32_t>(bytes.size())),
            platform::registry::kSuccess);
}

TEST(RegistryFunctions, ReadsWhatFitsItsBufferWithATerminator) {
  test_support::TempRegistry registry;
  ASSERT_EQ(WriteRegValue(kKey, "1.0.5", "UpdateVersion", HKEY_CURRENT_USER), REG_OK);
  // 259 characters and the NUL come to exactly 260 bytes, the longest text that can be read; the
  // next value is one longer and can be written but not read.
  ASSERT_EQ(WriteRegValue(kKey, std::string(259, 'v').c_str(), "Longest", HKEY_CURRENT_USER), REG_OK);
  ASSERT_EQ(WriteRegValue(kKey, std::string(260, 'v').c_str(), "TooLong", HKEY_CURRENT_USER), REG_OK);
  // The number 5 with its lowest byte first; read as text, it ends at the second byte, which gives
  // "\x05".
  SetRaw("Number", platform::registry::kDword, std::string("\x05\x00\x00\x00", 4));
  SetRaw("Blob", platform::registry::kBinary, std::string(260, 'b'));

  struct Case {
    const char* key;
    const char* value;
    int result;
    std::string text;
  };
  const Case cases[] = {
      {kKey, "UpdateVersion", REG_OK, "1.0.5"},
      {"SOFTWARE\\derumo\\QUORVANEL_LF", "updateversion", REG_OK, "1.0.5"},
      {kKey, "Longest", REG_OK, std::string(259, 'v')},
      {kKey, "TooLong", REG_FAIL, ""},           // 260 characters and the NUL do not fit
      {kKey, "Number", REG_OK, "\x05"},           // the type is not checked
      {kKey, "Blob", REG_FAIL, ""},               // 260 bytes and no room for a NUL
      {kKey, "Missing", REG_FAIL, "untouched"},
      {"Software\\Derumo\\Missing", "UpdateVersion", REG_FAIL, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    // One byte more than ReadRegValue may use; the '#' in it shows any write past the end.
    char buffer[kRegValueSize + 1];
    std::memset(buffer, '#', sizeof buffer);
    // A known text in the buffer tells a failure that empties it from one that leaves it alone.
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(ReadRegValue(c.key, buffer, c.value, HKEY_CURRENT_USER), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
    EXPECT_EQ(buffer[kRegValueSize], '#');  // never beyond the 260 bytes
  }
}

TEST(RegistryFunctions, ReadingAMissingKeyCreatesItAndWritesStoreText) {
  test_support::TempRegistry registry;
  char buffer[kRegValueSize];
  EXPECT_EQ(ReadRegValue("Software\\Derumo\\New", buffer, "UpdateVersion", HKEY_CURRENT_USER), REG_FAIL);
  platform::registry::Key key;
  // The failed read above has to have created the key, or this would find nothing to open. The key
  // stays open and is used below to read what WriteRegValue stores through a key of its own.
  EXPECT_EQ(platform::registry::Key::open_existing(platform::registry::Root::CurrentUser,
                                                   "Software\\Derumo\\New", key),
            platform::registry::kSuccess);

  ASSERT_EQ(WriteRegValue("Software\\Derumo\\New", "First Version.", "UpdateVersion", HKEY_CURRENT_USER),
            REG_OK);
  std::uint32_t type = 0;
  std::uint8_t data[64];
  std::uint32_t size = sizeof data;
  ASSERT_EQ(key.query("UpdateVersion", &type, data, &size), platform::registry::kSuccess);
  EXPECT_EQ(type, platform::registry::kSz);
  // The size is in bytes and each unit takes two, so 30 bytes give 15 units: 14 characters and the
  // stored NUL.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data), size / 2), std::u16string(u"First Version.\0", 15));
}

using RegistryLogTest = ProbeTest;

TEST_F(RegistryLogTest, UnusableStoreFailsTheWriteWithALogLine) {
  const char* saved = std::getenv("QUORVANEL_REGISTRY");
  // Copied because the setenv below may make the pointer from getenv invalid.
  const std::string old = saved ? saved : "";
  // A plain file where the store's folder would have to be.
  std::ofstream(dir_ / "not-a-folder") << "x";
  // Set in this process because the probe inherits its environment; it is put back right after the
  // run, before the checks, so later tests find the old value.
  setenv("QUORVANEL_REGISTRY", (dir_ / "not-a-folder" / "registry.sqlite3").c_str(), 1);
  const int exit_code = RunProbe("probe", {"regwrite", kKey, "UpdateVersion", "1.0.5"});
  if (saved) setenv("QUORVANEL_REGISTRY", old.c_str(), 1); else unsetenv("QUORVANEL_REGISTRY");

  EXPECT_EQ(exit_code, 1);
  const std::string log = Log();
  // The pattern covers the whole log, so the failed write must leave this one line and no other.
  EXPECT_TRUE(std::regex_match(log, std::regex(kStamp + "\\[ERROR\\] Can't CreateKeyValue\n"))) << log;
}

}  // namespace
