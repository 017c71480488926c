/*
 * Checks the mapping between the settings record and the registry values in both directions, down
 * to the stored type and bytes. The fixture's store puts raw bytes into the key, so that ill-typed
 * and odd values can be tried, and stored_values lists what a write left there. Most tests are
 * tables whose rows pair an input with a check; they clear the key before each row so that no
 * value carries over. The last tests call the routines of registry_values.h directly, for text
 * decoding, buffer growth and type checks.
 */
#include "settings/src/settings/registry_settings.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "settings/src/settings/registry_values.h"
#include "tests/support/temp_registry/temp_registry.h"

namespace settings {
namespace {

namespace reg = platform::registry;
using namespace std::string_view_literals;

// Gives the UTF-16 bytes with the low byte first, as the registry stores text: 'B' becomes 42 00.
// No terminator is added, so each case decides whether its data has one. Callers with inner NULs
// pass sv literals, because a plain literal turned into a view would end at the first NUL.
std::string utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Low byte first, like the stored form: 800 is 0x320 and gives the bytes 20 03 00 00. Each cast
// keeps just the lowest eight bits of the shifted value.
std::string dword(std::uint32_t value) {
  return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 24)};
}

// The type and the bytes are independent, so a row can hold a mismatch such as a two-byte
// REG_DWORD.
struct Stored {
  std::u16string_view name;
  std::uint32_t type;
  std::string bytes;
};

// The test framework builds a new fixture object for each test, so registry_ is fresh for every
// test but shared by the rows of one table.
class RegistrySettings : public ::testing::Test {
 protected:
  // Sets the values through the key itself and not through write_dword or write_text, which could
  // not produce ill-typed data. It adds to what is there and removes nothing. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void store(const std::vector<Stored>& values) {
    Key key;
    ASSERT_EQ(open_setup_key(key), reg::kSuccess);
    for (const Stored& v : values) {
      ASSERT_EQ(key.set(v.name, v.type, reinterpret_cast<const std::uint8_t*>(v.bytes.data()),
                        static_cast<std::uint32_t>(v.bytes.size())),
                reg::kSuccess);
    }
  }

  // Removes the tree from "SOFTWARE" down, the key itself included, so the next open has to create
  // it again. File-not-found is accepted because the first row of a table starts with nothing
  // stored.
  void clear() {
    const Status status = reg::delete_key_tree(reg::Root::CurrentUser, "SOFTWARE");
    ASSERT_TRUE(status == reg::kSuccess || status == reg::kFileNotFound) << status;
  }

  // Opens without creating, so a key that the code under test failed to create is noticed here.
  // EXPECT is used because ASSERT works only in functions that return nothing.
  std::vector<Key::Value> stored_values() {
    Key key;
    EXPECT_EQ(Key::open_existing(reg::Root::CurrentUser, "SOFTWARE\\Derumo\\Quorvanel_LF\\Setup", key),
              reg::kSuccess);
    std::vector<Key::Value> values;
    key.list_values([&](const Key::Value& v) { values.push_back(v); });
    return values;
  }

  test_support::TempRegistry registry_;
};

// Reading alone creates the key but stores none of the defaults it hands out.
TEST_F(RegistrySettings, EmptyStoreCreatesTheKeyAndGivesDefaults) {
  Settings settings;
  read_registry_settings(settings);
  Settings want;
  want.resolution_preset = 1;  // 1024 x 768
  want.jpeg_quality = 3;       // "Very High"
  EXPECT_EQ(settings, want);
  EXPECT_TRUE(stored_values().empty());  // the key now exists, with no values
}

struct ReadCase {
  const char* name;
  std::vector<Stored> values;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*expect)(const Settings&);
};

// Each row stores only the values it is about and leaves the rest to the fallbacks, so a row with
// one value also tests how that value combines with a default.
TEST_F(RegistrySettings, ReadCases) {
  using reg::kDword, reg::kSz, reg::kMultiSz, reg::kExpandSz, reg::kBinary;
  const ReadCase cases[] = {
      {"width alone is custom", {{u"widthPixel", kDword, dword(800)}},
       [](const Settings& s) {
         // The height is absent and falls back to 768. The pair 800 x 768 is no preset, so it
         // becomes a custom size and the preset index keeps its initial 0.
         EXPECT_TRUE(s.custom_resolution);
         EXPECT_EQ(s.custom_width, 800u);
         EXPECT_EQ(s.custom_height, 768u);
         EXPECT_EQ(s.resolution_preset, 0u);
       }},
      {"800 x 600 is preset 0", {{u"widthPixel", kDword, dword(800)}, {u"heightPixel", kDword, dword(600)}},
       [](const Settings& s) {
         EXPECT_FALSE(s.custom_resolution);
         EXPECT_EQ(s.resolution_preset, 0u);
         // A match with a preset leaves the custom size at its initial 1024 x 768.
         EXPECT_EQ(s.custom_width, 1024u);
         EXPECT_EQ(s.custom_height, 768u);
       }},
      {"1024 x 600 is custom, preset left", {{u"heightPixel", kDword, dword(600)}},
       [](const Settings& s) {
         // The width fell back to 1024. Sharing one side with each preset is not enough for a
         // match.
         EXPECT_TRUE(s.custom_resolution);
         EXPECT_EQ(s.custom_width, 1024u);
         EXPECT_EQ(s.custom_height, 600u);
         EXPECT_EQ(s.resolution_preset, 0u);
       }},
      {"0 x 0 is custom", {{u"widthPixel", kDword, dword(0)}, {u"heightPixel", kDword, dword(0)}},
       [](const Settings& s) {
         // Zero is a stored value like others and is not replaced by a default.
         EXPECT_TRUE(s.custom_resolution);
         EXPECT_EQ(s.custom_width, 0u);
         EXPECT_EQ(s.custom_height, 0u);
       }},
      {"full screen as text is false", {{u"Full Screen", kSz, utf16(u"1\0"sv)}},
       [](const Settings& s) { EXPECT_FALSE(s.full_screen); }},
      {"full screen 2 is true", {{u"Full Screen", kDword, dword(2)}},
       [](const Settings& s) { EXPECT_TRUE(s.full_screen); }},
      {"short dword is ill-typed", {{u"Use3DEffect", kDword, std::string(2, '\0')}},
       [](const Settings& s) { EXPECT_TRUE(s.use_3d_effect); }},
      {"effects off", {{u"Use3DEffect", kDword, dword(0)}, {u"UseMapEffect", kDword, dword(0)}},
       [](const Settings& s) {
         EXPECT_FALSE(s.use_3d_effect);
         EXPECT_FALSE(s.use_map_effect);
       }},
      {"sound off", {{u"UseSound", kDword, dword(0)}}, [](const Settings& s) { EXPECT_TRUE(s.disable_sound); }},
      {"sound 7 is on", {{u"UseSound", kDword, dword(7)}},
       [](const Settings& s) { EXPECT_FALSE(s.disable_sound); }},
      {"22050 Hz and 8 bit", {{u"SoundFrequency", kDword, dword(22050)}, {u"SoundBit", kDword, dword(8)}},
       [](const Settings& s) {
         EXPECT_EQ(s.sample_rate, 0u);
         EXPECT_EQ(s.bit_depth, 0u);
       }},
      {"11025 Hz and 24 bit", {{u"SoundFrequency", kDword, dword(11025)}, {u"SoundBit", kDword, dword(24)}},
       [](const Settings& s) {
         // Values outside the two choices count as the upper one, 44100 Hz and 16 bit.
         EXPECT_EQ(s.sample_rate, 1u);
         EXPECT_EQ(s.bit_depth, 1u);
       }},
      {"BMP", {{u"CaptureScreenFormat", kSz, utf16(u"BMP\0"sv)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 0u); }},
      {"BMP without NUL", {{u"CaptureScreenFormat", kSz, utf16(u"BMP")}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 0u); }},
      {"BMP as expandable text", {{u"CaptureScreenFormat", kExpandSz, utf16(u"BMP\0"sv)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 0u); }},
      {"BMP as the one string of a list", {{u"CaptureScreenFormat", kMultiSz, utf16(u"BMP\0\0"sv)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 0u); }},
      {"two strings are not BMP", {{u"CaptureScreenFormat", kMultiSz, utf16(u"BMP\0BMP\0\0"sv)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 1u); }},
      {"lower-case bmp is JPG", {{u"CaptureScreenFormat", kSz, utf16(u"bmp\0"sv)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 1u); }},
      {"BMP with a blank is JPG", {{u"CaptureScreenFormat", kSz, utf16(u"BMP \0"sv)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 1u); }},
      {"format as number is JPG", {{u"CaptureScreenFormat", kDword, dword(0)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 1u); }},
      {"format as binary is JPG", {{u"CaptureScreenFormat", kBinary, utf16(u"BMP\0"sv)}},
       [](const Settings& s) { EXPECT_EQ(s.screenshot_format, 1u); }},
      {"quality 50", {{u"CaptureScreenJPGQuality", kDword, dword(50)}},
       [](const Settings& s) { EXPECT_EQ(s.jpeg_quality, 0u); }},
      {"quality 85", {{u"CaptureScreenJPGQuality", kDword, dword(85)}},
       [](const Settings& s) { EXPECT_EQ(s.jpeg_quality, 2u); }},
      {"quality 90 is very high", {{u"CaptureScreenJPGQuality", kDword, dword(90)}},
       [](const Settings& s) { EXPECT_EQ(s.jpeg_quality, 3u); }},
      {"channels (4,4)", {{u"2DSample", kDword, dword(4)}, {u"3DSample", kDword, dword(4)}},
       [](const Settings& s) { EXPECT_EQ(s.channels, 0u); }},
      {"channels (16,16)", {{u"2DSample", kDword, dword(16)}, {u"3DSample", kDword, dword(16)}},
       [](const Settings& s) { EXPECT_EQ(s.channels, 2u); }},
      {"channels (32,16)", {{u"2DSample", kDword, dword(32)}, {u"3DSample", kDword, dword(16)}},
       [](const Settings& s) { EXPECT_EQ(s.channels, 3u); }},
      {"channels (4,8)", {{u"2DSample", kDword, dword(4)}, {u"3DSample", kDword, dword(8)}},
       [](const Settings& s) { EXPECT_EQ(s.channels, 1u); }},
      {"channels (8,16)", {{u"2DSample", kDword, dword(8)}, {u"3DSample", kDword, dword(16)}},
       [](const Settings& s) { EXPECT_EQ(s.channels, 1u); }},
      {"channels (32,32)", {{u"2DSample", kDword, dword(32)}, {u"3DSample", kDword, dword(32)}},
       [](const Settings& s) { EXPECT_EQ(s.channels, 1u); }},
      {"2D count 4 alone", {{u"2DSample", kDword, dword(4)}},
       [](const Settings& s) { EXPECT_EQ(s.channels, 1u); }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, values of earlier rows would remain wherever the present row does not
    // overwrite them, and the fallbacks would go untested.
    clear();
    store(c.values);
    Settings settings;
    read_registry_settings(settings);
    c.expect(settings);
  }
}

// A fresh record is written and compared by position, so the order of the writes is tested along
// with names, types and bytes. Channel index 1 shows up as the pair 8 and 8.
TEST_F(RegistrySettings, WritesAllThirteenValuesInOrder) {
  Settings settings;  // initial values: preset 800 x 600, quality "High"
  write_registry_settings(settings);
  const std::vector<Key::Value> values = stored_values();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"2DSample", dword(8)},        {"3DSample", dword(8)},      {"widthPixel", dword(800)},
      {"heightPixel", dword(600)},   {"UseSound", dword(1)},      {"SoundFrequency", dword(44100)},
      {"SoundBit", dword(16)},       {"SoundStereo", dword(1)},   {"Full Screen", dword(0)},
      {"UseMapEffect", dword(1)},    {"Use3DEffect", dword(1)},   {"CaptureScreenFormat", utf16(u"JPG\0"sv)},
      {"CaptureScreenJPGQuality", dword(85)},
  };
  ASSERT_EQ(values.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(values[i].name, want[i].first);
    // Entry 11 is the screenshot format, the one text among the numbers.
    EXPECT_EQ(values[i].type, i == 11 ? std::uint32_t{reg::kSz} : std::uint32_t{reg::kDword}) << want[i].first;
    EXPECT_EQ(values[i].bytes, want[i].second) << want[i].first;
  }
  // "JPG" and its terminator are four units of two bytes each, so the NUL is part of the stored
  // data.
  EXPECT_EQ(values[11].bytes.size(), 8u);
}

// The stored bytes of NAME, or nothing.
std::optional<std::string> stored(const std::vector<Key::Value>& values, std::string_view name) {
  for (const Key::Value& v : values) {
    if (v.name == name) return v.bytes;
  }
  // Nothing is not the same as empty bytes: a missing value compares unequal to any expected
  // string, so the caller's check fails on it.
  return std::nullopt;
}

TEST_F(RegistrySettings, WriteCases) {
  struct Case {
    const char* name;
    void (*edit)(Settings&);
    // Lists only the values the edit should influence; the count of 13 checks that the others were
    // written too.
    std::vector<std::pair<std::string_view, std::string>> want;
  };
  const Case cases[] = {
      {"preset 1", [](Settings& s) { s.resolution_preset = 1; },
       {{"widthPixel", dword(1024)}, {"heightPixel", dword(768)}}},
      {"preset 5 counts as 1024 x 768", [](Settings& s) { s.resolution_preset = 5; },
       {{"widthPixel", dword(1024)}, {"heightPixel", dword(768)}}},
      {"custom kept in memory but preset stored",
       [](Settings& s) {
         // custom_resolution stays false here, so these numbers must not reach the registry and
         // 800 x 600 from preset 0 is stored.
         s.custom_width = 1280;
         s.custom_height = 720;
       },
       {{"widthPixel", dword(800)}, {"heightPixel", dword(600)}}},
      {"custom 1280 x 720",
       [](Settings& s) {
         s.custom_resolution = true;
         s.custom_width = 1280;
         s.custom_height = 720;
       },
       {{"widthPixel", dword(1280)}, {"heightPixel", dword(720)}}},
      {"channels 0", [](Settings& s) { s.channels = 0; }, {{"2DSample", dword(4)}, {"3DSample", dword(4)}}},
      {"channels 2", [](Settings& s) { s.channels = 2; }, {{"2DSample", dword(16)}, {"3DSample", dword(16)}}},
      {"channels 3", [](Settings& s) { s.channels = 3; }, {{"2DSample", dword(32)}, {"3DSample", dword(16)}}},
      {"sound off, 22050 Hz, 8 bit",
       [](Settings& s) {
         // "SoundStereo" is expected to be 1 even with the sound off.
         s.disable_sound = true;
         s.sample_rate = 0;
         s.bit_depth = 0;
       },
       {{"UseSound", dword(0)}, {"SoundFrequency", dword(22050)}, {"SoundBit", dword(8)}, {"SoundStereo", dword(1)}}},
      {"switches flipped",
       [](Settings& s) {
         s.full_screen = true;
         s.use_map_effect = false;
         s.use_3d_effect = false;
       },
       {{"Full Screen", dword(1)}, {"UseMapEffect", dword(0)}, {"Use3DEffect", dword(0)}}},
      {"BMP, low quality",
       [](Settings& s) {
         s.screenshot_format = 0;
         s.jpeg_quality = 0;
       },
       {{"CaptureScreenFormat", utf16(u"BMP\0"sv)}, {"CaptureScreenJPGQuality", dword(50)}}},
      {"quality index above 2 is 100", [](Settings& s) { s.jpeg_quality = 3; },
       {{"CaptureScreenJPGQuality", dword(100)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that a write left out would otherwise still be there from the row before and could
    // hide the omission.
    clear();
    Settings settings;
    c.edit(settings);
    // Writing must not normalise the caller's record: preset 5 is stored as 1024 x 768 but stays 5
    // in memory.
    const Settings before = settings;
    write_registry_settings(settings);
    EXPECT_EQ(settings, before);
    const std::vector<Key::Value> values = stored_values();
    EXPECT_EQ(values.size(), 13u);
    for (const auto& [name, bytes] : c.want) {
      EXPECT_EQ(stored(values, name), bytes) << name;
    }
  }
}

// Odd values are lost on the way through the record, which holds indexes and not the stored
// numbers. A rate of 11025 becomes index 1 and is saved as 44100, quality 90 becomes index 3 and
// is saved as 100, and the channel pair (4,8) becomes index 1 and is saved as (8,8).
TEST_F(RegistrySettings, LoadThenSaveNormalisesOddValues) {
  store({{u"SoundFrequency", reg::kDword, dword(11025)},
         {u"SoundBit", reg::kDword, dword(24)},
         {u"CaptureScreenJPGQuality", reg::kDword, dword(90)},
         {u"2DSample", reg::kDword, dword(4)},
         {u"3DSample", reg::kDword, dword(8)},
         {u"CaptureScreenFormat", reg::kMultiSz, utf16(u"BMP\0\0"sv)}});
  Settings settings;
  read_registry_settings(settings);
  write_registry_settings(settings);
  const std::vector<Key::Value> values = stored_values();
  EXPECT_EQ(stored(values, "SoundFrequency"), dword(44100));
  EXPECT_EQ(stored(values, "SoundBit"), dword(16));
  EXPECT_EQ(stored(values, "CaptureScreenJPGQuality"), dword(100));
  EXPECT_EQ(stored(values, "2DSample"), dword(8));
  EXPECT_EQ(stored(values, "3DSample"), dword(8));
  // The format was stored as a list of one string and comes back as plain text with a single
  // terminator.
  EXPECT_EQ(stored(values, "CaptureScreenFormat"), utf16(u"BMP\0"sv));
}

TEST_F(RegistrySettings, RoundTrips) {
  struct Case {
    const char* name;
    void (*edit)(Settings&);
    void (*expect)(const Settings&);
  };
  const Case cases[] = {
      {"custom 0 x 0",
       [](Settings& s) {
         // 0 x 0 equals no preset, so the custom flag can be recovered from the size alone.
         s.custom_resolution = true;
         s.custom_width = 0;
         s.custom_height = 0;
       },
       [](const Settings& s) {
         EXPECT_TRUE(s.custom_resolution);
         EXPECT_EQ(s.custom_width, 0u);
         EXPECT_EQ(s.custom_height, 0u);
       }},
      {"custom 800 x 600 comes back as the preset",
       [](Settings& s) {
         // The registry holds a width and a height but no custom flag. A custom 800 x 600
         // therefore reads back as preset 0, and the preset index 1 set here is lost.
         s.custom_resolution = true;
         s.resolution_preset = 1;
         s.custom_width = 800;
         s.custom_height = 600;
       },
       [](const Settings& s) {
         EXPECT_FALSE(s.custom_resolution);
         EXPECT_EQ(s.resolution_preset, 0u);
       }},
      {"everything changed",
       [](Settings& s) {
         s.full_screen = true;
         s.resolution_preset = 1;
         s.use_3d_effect = false;
         s.use_map_effect = false;
         s.disable_sound = true;
         s.sample_rate = 0;
         s.bit_depth = 0;
         s.channels = 3;
         s.screenshot_format = 0;
         s.jpeg_quality = 1;
       },
       [](const Settings& s) {
         // Starts from a fresh record, so the fields not named here, such as the custom size, must
         // still have their initial values after the load.
         Settings want;
         want.full_screen = true;
         want.resolution_preset = 1;
         want.use_3d_effect = false;
         want.use_map_effect = false;
         want.disable_sound = true;
         want.sample_rate = 0;
         want.bit_depth = 0;
         want.channels = 3;
         want.screenshot_format = 0;
         want.jpeg_quality = 1;
         EXPECT_EQ(s, want);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    Settings settings;
    c.edit(settings);
    write_registry_settings(settings);
    Settings loaded;
    read_registry_settings(loaded);
    c.expect(loaded);
  }
}

// All trailing NULs go, so "JPG" with three of them is still "JPG". Inner NULs stay in REG_SZ but
// become line breaks in a list. A surrogate without its partner, high or low, turns into U+FFFD,
// which is EF BF BD in UTF-8, while the complete pair becomes one four-byte character.
TEST(RegistryValues, DecodeText) {
  struct Case {
    std::uint32_t type;
    std::string bytes;
    std::string want;
  };
  const Case cases[] = {
      {reg::kSz, utf16(u"JPG\0\0\0"sv), "JPG"},
      {reg::kSz, utf16(u"a\0b\0"sv), std::string("a\0b", 3)},  // inner NUL kept for REG_SZ
      {reg::kMultiSz, utf16(u"one\0two\0\0"sv), "one\ntwo"},
      {reg::kExpandSz, utf16(u"%TEMP%\0"sv), "%TEMP%"},
      {reg::kSz, utf16(u"\u00e9\U0001F600"sv), "\xC3\xA9\xF0\x9F\x98\x80"},
      {reg::kSz, utf16(u"a"sv) + utf16(std::u16string(1, char16_t{0xD800})) + utf16(u"b"sv), "a\xEF\xBF\xBD" "b"},
      {reg::kSz, utf16(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD"},
      {reg::kSz, utf16(u"ab"sv) + "c", "ab"},  // an odd last byte is no unit
      {reg::kSz, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text(c.type, c.bytes), c.want) << c.bytes.size();
  }
}

TEST_F(RegistrySettings, RawReadsGrowTheBufferAndTypesAreChecked) {
  // 5000 bytes do not fit the first buffer of 2048, so the read has to ask a second time with a
  // larger one.
  const std::string big(5000, 'x');
  // "Odd" carries type 12, which lies above the highest type that read_raw_value accepts.
  store({{u"Big", reg::kBinary, big},
         {u"Text", reg::kSz, utf16(u"hello\0"sv)},
         {u"Number", reg::kDword, dword(0x12345678)},
         {u"Odd", 12, dword(1)}});
  Key key;
  ASSERT_EQ(open_setup_key(key), reg::kSuccess);
  RawValue raw;
  ASSERT_EQ(read_raw_value(key, u"Big", raw), reg::kSuccess);
  EXPECT_EQ(raw.type, std::uint32_t{reg::kBinary});
  // The whole value must arrive at its exact length, without spare bytes from the buffer.
  EXPECT_EQ(raw.bytes, big);
  EXPECT_EQ(read_raw_value(key, u"Missing", raw), reg::kFileNotFound);
  EXPECT_EQ(read_raw_value(key, u"Odd", raw), reg::kBadFileType);

  std::uint32_t number = 0;
  std::string text;
  // The value was stored as "Number".
  EXPECT_EQ(read_dword(key, u"number", number), reg::kSuccess);  // names match in any case
  EXPECT_EQ(number, 0x12345678u);
  EXPECT_EQ(read_dword(key, u"Text", number), reg::kBadFileType);
  EXPECT_EQ(read_text(key, u"Text", text), reg::kSuccess);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(read_text(key, u"Number", text), reg::kBadFileType);
  // Binary data is refused as text whatever its bytes are, here 5000 letters.
  EXPECT_EQ(read_text(key, u"Big", text), reg::kBadFileType);
}

}  // namespace
}  // namespace settings
