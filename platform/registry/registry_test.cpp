// Tests of the per-user registry store: values and their buffers, names,
// conversions, deletion, the store file, and two programs at once.
#include "platform/registry/registry.h"

#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace reg = platform::registry;

namespace {

constexpr auto kRoot = reg::Root::CurrentUser;
constexpr const char* kLauncherKey = "Software\\Derumo\\Quorvanel_LF";

// Takes ints so that values above 0x7F, such as 0xFF, can stand in a braced list; the cast keeps
// the low byte.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// UTF-16LE bytes of TEXT.
std::string utf16le(std::u16string_view text) {
  // The low byte goes first: U+D55C becomes 5C D5. The bytes are built here and not with
  // utf16le_bytes, so the expected values do not depend on the code under test.
  std::string out;
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// The pointer is good only while S lives and is not changed.
const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

struct Stored {
  reg::Status status;
  std::uint32_t type;
  std::string data;
};

// Reads a whole value, growing the buffer on kMoreData as callers do.
Stored read(const reg::Key& key, std::string_view name, bool narrow = false) {
  // No test stores this type, so a query that fails to write the type shows up in the comparison.
  std::uint32_t type = 0xDEAD;
  std::uint32_t size = 0;
  // The first call passes no buffer and gets the size. With NARROW that is the size of the
  // converted text, so both calls must use the same form.
  reg::Status s = narrow ? key.query_narrow(name, &type, nullptr, &size)
                         : key.query(name, &type, nullptr, &size);
  if (s != reg::kSuccess) return {s, type, {}};
  std::string data(size, '\0');
  auto* buffer = reinterpret_cast<std::uint8_t*>(data.data());
  s = narrow ? key.query_narrow(name, &type, buffer, &size) : key.query(name, &type, buffer, &size);
  // Cuts DATA to the size reported by the second call, which is the one that filled it.
  data.resize(size);
  return {s, type, data};
}

class RegistryTest : public ::testing::Test {
 protected:
  // EXPECT does not stop the test, so after a failure the caller gets a closed key, and its later
  // calls report kInvalidHandle.
  reg::Key open(std::string_view path = kLauncherKey) {
    reg::Key key;
    EXPECT_EQ(reg::Key::create(kRoot, path, key), reg::kSuccess) << reg::last_store_error();
    return key;
  }

  // GoogleTest builds a new fixture for each test, so no test sees the keys of another.
  test_support::TempRegistry registry_;
};

// Every type keeps its exact bytes, whatever they hold.
TEST_F(RegistryTest, ValuesKeepTypeAndExactBytes) {
  // Besides the usual types this covers an odd byte count in a text type, a dword of one byte,
  // empty data, a type number outside the enum, a name containing SQL, and the empty name.
  struct Case {
    const char* name;
    std::uint32_t type;
    std::string data;
  } cases[] = {
      {"sz", reg::kSz, utf16le(u"BMP") + bytes({0, 0})},
      {"sz without NUL, odd length", reg::kSz, bytes({'J', 0, 'P'})},
      {"expand", reg::kExpandSz, utf16le(u"%HOME%\\x") + bytes({0, 0})},
      {"multi", reg::kMultiSz, utf16le(u"a") + bytes({0, 0}) + utf16le(u"b") + bytes({0, 0, 0, 0})},
      {"dword", reg::kDword, bytes({0x78, 0x56, 0x34, 0x12})},
      {"short dword", reg::kDword, bytes({7})},
      {"qword", reg::kQword, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"binary with NULs", reg::kBinary, bytes({0, 0xFF, 0, 0x80, 0})},
      {"empty binary", reg::kBinary, ""},
      {"none", reg::kNone, ""},
      {"unknown type", 0x4321, "raw"},
      {"'; DROP TABLE vals; --", reg::kSz, utf16le(u"x")},
      {"", reg::kSz, utf16le(u"default value")},
  };
  reg::Key key = open();
  for (const Case& c : cases)
    ASSERT_EQ(key.set(c.name, c.type, u8(c.data), c.data.size()), reg::kSuccess) << c.name;
  // Closing and opening again makes the second loop read through a new connection. It starts only
  // after all values are written, so two names that wrongly matched would show as overwritten
  // data.
  key.close();

  reg::Key again = open();
  for (const Case& c : cases) {
    Stored got = read(again, c.name);
    EXPECT_EQ(got.status, reg::kSuccess) << c.name;
    EXPECT_EQ(got.type, c.type) << c.name;
    EXPECT_EQ(got.data, c.data) << c.name;
  }
}

// RegQueryValueEx buffer rules: size asked, exact, larger, too small.
TEST_F(RegistryTest, QueryBufferRules) {
  reg::Key key = open();
  const std::string value = utf16le(u"1.0.5") + bytes({0, 0});  // 12 bytes
  ASSERT_EQ(key.set("UpdateVersion", reg::kSz, u8(value), value.size()), reg::kSuccess);

  // size_out is what SIZE must hold afterwards: the full 12 bytes even when the buffer is too
  // small, but the untouched 260 when the value is missing.
  struct Case {
    const char* what;
    const char* name;
    bool with_buffer;
    std::uint32_t size_in;
    reg::Status status;
    std::uint32_t size_out;
    bool data_copied;
  } cases[] = {
      {"size only", "UpdateVersion", false, 0, reg::kSuccess, 12, false},
      {"exact buffer", "UpdateVersion", true, 12, reg::kSuccess, 12, true},
      {"larger buffer", "UpdateVersion", true, 260, reg::kSuccess, 12, true},
      {"one byte short", "UpdateVersion", true, 11, reg::kMoreData, 12, false},
      {"empty buffer", "UpdateVersion", true, 0, reg::kMoreData, 12, false},
      {"missing value", "NoSuchValue", true, 260, reg::kFileNotFound, 260, false},
  };
  for (const Case& c : cases) {
    // Longer than the largest size passed in, 260, and filled with a known byte, so a write beyond
    // the value can be seen.
    std::vector<std::uint8_t> buffer(300, 0xAA);
    std::uint32_t type = 0xDEAD;
    std::uint32_t size = c.size_in;
    const reg::Status status = key.query(c.name, &type, c.with_buffer ? buffer.data() : nullptr, &size);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(size, c.size_out) << c.what;
    // A missing value has no type to report, so the type is compared only for these two results.
    if (status == reg::kSuccess || status == reg::kMoreData) {
      EXPECT_EQ(type, reg::kSz) << c.what;
    }
    if (c.data_copied) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 12), value) << c.what;
    }
    // Nothing but the value itself is written.
    const std::size_t copied = c.data_copied ? value.size() : 0;
    // After a copy the check starts behind the 12 bytes of the value; in all other cases it covers
    // the buffer from its first byte.
    EXPECT_TRUE(std::all_of(buffer.begin() + copied, buffer.end(), [](auto b) { return b == 0xAA; }))
        << c.what;
  }
  std::uint32_t size = 4;
  std::uint8_t one[4];
  // A buffer without a size is refused. With neither of them the call only asks whether the value
  // exists, and succeeds.
  EXPECT_EQ(key.query("UpdateVersion", nullptr, one, nullptr), reg::kInvalidParameter);
  EXPECT_EQ(key.query("UpdateVersion", nullptr, nullptr, nullptr), reg::kSuccess);
  EXPECT_EQ(key.query("NoSuchValue", nullptr, one, &size), reg::kFileNotFound);
}

// Opening creates the key, with its parents, as RegCreateKeyEx does;
// open_existing does not.
TEST_F(RegistryTest, MissingKeysAndOpeningCreates) {
  reg::Key key;
  EXPECT_EQ(reg::Key::open_existing(kRoot, "Software\\Derumo", key), reg::kFileNotFound);
  EXPECT_FALSE(key.is_open());

  // The first to create the key, so its spelling "SOFTWARE" is the one stored. path() still
  // returns it below, after the same key has been opened as "Software".
  reg::Key setup = open("SOFTWARE\\Derumo\\Quorvanel_LF\\Setup");
  EXPECT_EQ(read(setup, "widthPixel").status, reg::kFileNotFound);
  for (const char* path : {"Software", "Software\\Derumo", kLauncherKey}) {
    EXPECT_EQ(reg::Key::open_existing(kRoot, path, key), reg::kSuccess) << path;
    EXPECT_TRUE(key.is_open());
  }
  EXPECT_EQ(setup.path(), "SOFTWARE\\Derumo\\Quorvanel_LF\\Setup");

  // Closed and moved-from keys refuse every call.
  reg::Key moved = std::move(setup);
  std::uint32_t size = 0;
  // setup gave its Impl to moved and is now closed, although close() was never called on it.
  EXPECT_EQ(setup.query("x", nullptr, nullptr, &size), reg::kInvalidHandle);
  EXPECT_EQ(setup.set("x", reg::kDword, nullptr, 0), reg::kInvalidHandle);
  moved.close();
  EXPECT_EQ(moved.delete_value("x"), reg::kInvalidHandle);
}

// Names match whatever their case, in and beyond ASCII; the spelling first
// written is kept.
TEST_F(RegistryTest, NamesAreCaseInsensitive) {
  reg::Key first = open("Software\\Derumo\\Quorvanel_LF");
  // Reaches the same key with other case, both separators, a doubled one and a trailing one. Its
  // path() is nevertheless the spelling that first wrote.
  reg::Key other = open("software/DERUMO\\\\quorvanel_lf\\");
  EXPECT_EQ(other.path(), "Software\\Derumo\\Quorvanel_LF");

  // WRITTEN is the name given to set() and ASKED the one given to the query. "σοφιας" matches
  // because both the final sigma and the capital fold to the same letter. "Straße" does not match
  // "STRASSE": folding maps one unit to one unit, so ß cannot become two letters.
  struct Case {
    const char* written;
    const char* asked;
    bool same;
  } cases[] = {
      {"UpdateVersion", "UPDATEVERSION", true},
      {"Full Screen", "full screen", true},
      {"ÄÖÜÀÞ", "äöüàþ", true},
      {"ŁódźŸ", "łÓDŹÿ", true},
      {"ΣΟΦΊΑΣ", "σοφίας", false},  // accented capitals are outside the rule
      {"ΣΟΦΙΑΣ", "σοφιας", true},
      {"ДАННЫЕ Ё", "данные ё", true},
      {"ＡＢＣ", "ａｂｃ", true},
      {"설정", "설정", true},
      {"İ", "i", false},
      {"Straße", "STRASSE", false},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    // Each case stores a different number, so a name that matched the value of another case would
    // return the wrong data.
    const std::string data = std::to_string(n++);
    ASSERT_EQ(first.set(c.written, reg::kBinary, u8(data), data.size()), reg::kSuccess);
    // Written through one connection and read through the other, so the match has to come from the
    // store.
    const Stored got = read(other, c.asked);
    if (c.same) {
      EXPECT_EQ(got.status, reg::kSuccess) << c.written << " / " << c.asked;
      EXPECT_EQ(got.data, data) << c.written;
    } else {
      EXPECT_EQ(got.status, reg::kFileNotFound) << c.written << " / " << c.asked;
    }
  }

  // Writing under another spelling replaces the value and keeps the name.
  const std::string data = "new";
  ASSERT_EQ(other.set("updateVERSION", reg::kBinary, u8(data), data.size()), reg::kSuccess);
  std::vector<std::string> names;
  ASSERT_EQ(first.list_values([&](const reg::Key::Value& v) { names.push_back(v.name); }),
            reg::kSuccess);
  ASSERT_FALSE(names.empty());
  // The list is in order of creation and "UpdateVersion" was written first. The later write as
  // "updateVERSION" must change neither its place nor its spelling.
  EXPECT_EQ(names.front(), "UpdateVersion");
  EXPECT_EQ(read(first, "UpdateVersion").data, "new");
}

// The narrow calls convert text types between UTF-8 and stored UTF-16LE.
TEST_F(RegistryTest, NarrowAndWideConversions) {
  reg::Key key = open();
  // Strings that hold a NUL are built with an explicit length, as a plain literal would end at the
  // first one. The length counts UTF-8 bytes: "한글 ver" is 3 + 3 + 1 + 3, and the NUL makes 11. In
  // "a\xC0\x80z" each of the two invalid bytes becomes a U+FFFD of three bytes, which gives 1 + 6
  // + 1 + 1 = 9.
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string narrow_in;    // given to set_narrow
    std::string stored;       // raw bytes in the store
    std::string narrow_out;   // what query_narrow returns
  } cases[] = {
      {"plain, no NUL given", reg::kSz, "1.0.5", utf16le(u"1.0.5") + bytes({0, 0}),
       std::string("1.0.5\0", 6)},
      {"NUL given", reg::kSz, std::string("JPG\0", 4), utf16le(u"JPG") + bytes({0, 0}),
       std::string("JPG\0", 4)},
      {"Korean", reg::kSz, "한글 ver", utf16le(u"한글 ver") + bytes({0, 0}),
       std::string("한글 ver\0", 11)},
      {"outside the BMP", reg::kExpandSz, "\xF0\x9F\x98\x80",
       utf16le(u"\xD83D\xDE00") + bytes({0, 0}), std::string("\xF0\x9F\x98\x80\0", 5)},
      {"invalid UTF-8", reg::kSz, "a\xC0\x80z", utf16le(u"a\uFFFD\uFFFDz") + bytes({0, 0}),
       std::string("a\xEF\xBF\xBD\xEF\xBF\xBDz\0", 9)},
      {"multi keeps inner NULs", reg::kMultiSz, std::string("a\0bc\0\0", 6),
       utf16le(u"a") + bytes({0, 0}) + utf16le(u"bc") + bytes({0, 0, 0, 0}),
       std::string("a\0bc\0\0", 6)},
      {"empty", reg::kSz, "", bytes({0, 0}), std::string("\0", 1)},
      {"dword untouched", reg::kDword, bytes({1, 0, 0, 0}), bytes({1, 0, 0, 0}),
       bytes({1, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(key.set_narrow(c.what, c.type, u8(c.narrow_in), c.narrow_in.size()), reg::kSuccess);
    // The raw read checks what set_narrow stored before the narrow read converts it back, so two
    // errors that cancel each other out are still noticed.
    const Stored raw = read(key, c.what);
    EXPECT_EQ(raw.type, c.type) << c.what;
    EXPECT_EQ(raw.data, c.stored) << c.what;
    const Stored narrow = read(key, c.what, true);
    EXPECT_EQ(narrow.data, c.narrow_out) << c.what;
  }

  // Stored without a NUL or with a dangling byte, the narrow read still ends
  // in one (a 260-byte reader never runs off its buffer).
  const std::string unterminated = utf16le(u"ab") + "c";
  // Five bytes: two whole units and half of a third. The narrow result has six: "ab", the three
  // bytes of U+FFFD and the NUL.
  ASSERT_EQ(key.set("raw", reg::kSz, u8(unterminated), unterminated.size()), reg::kSuccess);
  EXPECT_EQ(read(key, "raw", true).data, std::string("ab\xEF\xBF\xBD\0", 6));
  // Unpaired surrogates another program stored read narrow as U+FFFD; the
  // stored bytes stay as they were.
  const std::string lone = utf16le(u"a\xD800z\xDC00") + bytes({0, 0});
  ASSERT_EQ(key.set("lone", reg::kSz, u8(lone), lone.size()), reg::kSuccess);
  EXPECT_EQ(read(key, "lone", true).data, std::string("a\xEF\xBF\xBDz\xEF\xBF\xBD\0", 9));
  EXPECT_EQ(read(key, "lone").data, lone);
  // The narrow size rules count the converted bytes.
  std::uint8_t small[3];
  std::uint32_t size = sizeof small;
  // "Korean" is the value stored by the loop above. The buffer of 3 is too small, and the size
  // reported is the 11 bytes of UTF-8, not the 14 in the store.
  EXPECT_EQ(key.query_narrow("Korean", nullptr, small, &size), reg::kMoreData);
  EXPECT_EQ(size, 11u);

  // Wide paths and names reach the same key and value.
  reg::Key wide;
  ASSERT_EQ(reg::Key::create(kRoot, u"SOFTWARE\\derumo\\QUORVANEL_LF", wide), reg::kSuccess);
  const std::string dword = bytes({0x00, 0x04, 0, 0});
  ASSERT_EQ(wide.set(u"widthPixel", reg::kDword, u8(dword), 4), reg::kSuccess);
  EXPECT_EQ(read(key, "WIDTHPIXEL").data, dword);
  std::uint32_t type = 0;
  size = 4;
  std::uint8_t got[4];
  // This is the text of the value "Korean", not the name of any value, so nothing is found.
  EXPECT_EQ(wide.query(u"한글 ver", &type, got, &size), reg::kFileNotFound);
  EXPECT_EQ(wide.query(u"Korean", &type, nullptr, &size), reg::kSuccess);
  // The wide query returns the stored bytes: six units make 12, and the NUL adds 2.
  EXPECT_EQ(size, utf16le(u"한글 ver").size() + 2);
}

// Values and whole key trees go; a key deleted while open stays dead.
TEST_F(RegistryTest, DeletingValuesAndKeyTrees) {
  // Creates Setup and the launcher key on the way, so the next open finds an existing key.
  reg::Key deep = open("Software\\Derumo\\Quorvanel_LF\\Setup\\Deep");
  reg::Key launcher = open();
  const std::string one = bytes({1, 0, 0, 0});
  ASSERT_EQ(deep.set("UseSound", reg::kDword, u8(one), 4), reg::kSuccess);
  ASSERT_EQ(launcher.set("UpdateVersion", reg::kDword, u8(one), 4), reg::kSuccess);

  // Deletes under another spelling than the one written; the second delete proves that the value
  // is really gone.
  EXPECT_EQ(launcher.delete_value("updateversion"), reg::kSuccess);
  EXPECT_EQ(read(launcher, "UpdateVersion").status, reg::kFileNotFound);
  EXPECT_EQ(launcher.delete_value("UpdateVersion"), reg::kFileNotFound);

  // deep and launcher are still open here and keep the ids of rows that no longer exist.
  EXPECT_EQ(reg::delete_key_tree(kRoot, "software/derumo/QUORVANEL_LF"), reg::kSuccess);
  reg::Key probe;
  for (const char* path : {kLauncherKey, "Software\\Derumo\\Quorvanel_LF\\Setup",
                           "Software\\Derumo\\Quorvanel_LF\\Setup\\Deep"})
    EXPECT_EQ(reg::Key::open_existing(kRoot, path, probe), reg::kFileNotFound) << path;
  // The parent of the deleted key must remain; only what lies below the named key goes.
  EXPECT_EQ(reg::Key::open_existing(kRoot, "Software\\Derumo", probe), reg::kSuccess);
  EXPECT_EQ(reg::delete_key_tree(kRoot, kLauncherKey), reg::kFileNotFound);
  // "\" splits into no names, which means the root, and deleting that is refused.
  EXPECT_EQ(reg::delete_key_tree(kRoot, "\\"), reg::kInvalidParameter);

  // The old handle does not reach the new key of the same name.
  EXPECT_EQ(deep.set("UseSound", reg::kDword, u8(one), 4), reg::kKeyDeleted);
  // Creates new rows under the old names. deep addresses its key by id, so if an id were given out
  // twice, its next write could land in this key.
  reg::Key fresh = open("Software\\Derumo\\Quorvanel_LF\\Setup\\Deep");
  EXPECT_EQ(deep.set("UseSound", reg::kDword, u8(one), 4), reg::kKeyDeleted);
  EXPECT_EQ(read(fresh, "UseSound").status, reg::kFileNotFound);
  // A query only looks for value rows and finds none, so reading reports kFileNotFound where
  // writing reports kKeyDeleted.
  EXPECT_EQ(read(deep, "UseSound").status, reg::kFileNotFound);
}

TEST_F(RegistryTest, ListsValuesInOrderOfFirstCreation) {
  reg::Key key = open();
  // A failed ASSERT leaves only this lambda, not the test, which then goes on with the value
  // missing.
  auto put = [&](const char* name, const std::string& data) {
    ASSERT_EQ(key.set(name, reg::kBinary, u8(data), data.size()), reg::kSuccess);
  };
  put("b", "1");
  put("A", "2");
  put("c", "3");
  put("a", "4");  // replaces "A" in place
  // Removes "c" under its other spelling. The later put("C") creates a new row, with a new
  // spelling and a place at the end.
  ASSERT_EQ(key.delete_value("C"), reg::kSuccess);
  put("C", "5");  // a new value: last
  std::vector<std::string> seen;
  ASSERT_EQ(key.list_values([&](const reg::Key::Value& v) {
    seen.push_back(v.name + "=" + v.bytes + "/" + std::to_string(v.type));
  }),
            reg::kSuccess);
  // Each entry reads name=data/type, and 3 is kBinary.
  EXPECT_EQ(seen, (std::vector<std::string>{"b=1/3", "A=4/3", "C=5/3"}));
}

// A transaction's writes appear together or not at all; nested ones roll
// back alone.
TEST_F(RegistryTest, TransactionCommitsOrRollsBackAsOne) {
  reg::Key key = open();
  // A second connection, which sees only what has been committed.
  reg::Key reader = open();
  const std::string one = bytes({1, 0, 0, 0});
  auto put = [&](const char* name) { return key.set(name, reg::kDword, u8(one), 4); };

  EXPECT_EQ(key.transaction([&] {
    EXPECT_EQ(put("a"), reg::kSuccess);
    EXPECT_EQ(put("b"), reg::kSuccess);
    // Any result other than kSuccess would do. Both writes succeeded, so it is this return value
    // alone that undoes them.
    return reg::kAccessDenied;
  }),
            reg::kAccessDenied);
  EXPECT_EQ(read(reader, "a").status, reg::kFileNotFound);
  EXPECT_EQ(read(reader, "b").status, reg::kFileNotFound);

  EXPECT_EQ(key.transaction([&] {
    EXPECT_EQ(put("a"), reg::kSuccess);
    // Runs on the same thread and the same Key, so the recursive mutex lets it in. Its failure
    // undoes "c" only; the outer body still returns kSuccess, and "a" is committed.
    EXPECT_EQ(key.transaction([&] {
      EXPECT_EQ(put("c"), reg::kSuccess);
      return reg::kMoreData;
    }),
              reg::kMoreData);
    return reg::kSuccess;
  }),
            reg::kSuccess);
  EXPECT_EQ(read(reader, "a").status, reg::kSuccess);
  EXPECT_EQ(read(reader, "c").status, reg::kFileNotFound);
}

// Environment variables that a test changes, restored afterwards.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      // nullopt marks a variable that was not set, which is different from one set to an empty
      // string. The destructor unsets the first and restores the second.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RegistryStorePath, FromTheEnvironment) {
  // Must stand before the first setenv, or it would save the test's own values.
  SavedEnvironment saved({"QUORVANEL_REGISTRY", "XDG_DATA_HOME", "HOME"});
  setenv("HOME", "/home/player", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("QUORVANEL_REGISTRY", "/tmp/x/store.sqlite3", 1);
  EXPECT_EQ(reg::store_path(), "/tmp/x/store.sqlite3");
  // An empty variable counts as not set, so the path comes from XDG_DATA_HOME.
  setenv("QUORVANEL_REGISTRY", "", 1);
  EXPECT_EQ(reg::store_path(), "/data/quorvanel/registry.sqlite3");
  unsetenv("QUORVANEL_REGISTRY");
  EXPECT_EQ(reg::store_path(), "/data/quorvanel/registry.sqlite3");
  // A relative XDG_DATA_HOME is ignored, and the default below HOME applies as if the variable
  // were missing.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(reg::store_path(), "/home/player/.local/share/quorvanel/registry.sqlite3");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(reg::store_path(), "/home/player/.local/share/quorvanel/registry.sqlite3");
}

// Missing folders are made; a file that is no store of ours is refused and
// left as it was.
TEST_F(RegistryTest, StoreFileFoldersAndForeignFiles) {
  {
    // Restores the variable at the end of this block, so the rest of the test works on
    // registry_.path() again.
    SavedEnvironment saved({"QUORVANEL_REGISTRY"});
    const std::string nested = registry_.folder() + "/a/b/store.sqlite3";
    setenv("QUORVANEL_REGISTRY", nested.c_str(), 1);
    { reg::Key key = open(); }
    struct stat info{};
    ASSERT_EQ(stat((registry_.folder() + "/a/b").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: full access for the owner,
    // none for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(access(nested.c_str(), F_OK), 0);
    // From the inside out, because rmdir removes only empty folders.
    std::remove(nested.c_str());
    rmdir((registry_.folder() + "/a/b").c_str());
    rmdir((registry_.folder() + "/a").c_str());
  }

  const std::string foreign = "these are not the droids\n";
  { std::ofstream(registry_.path(), std::ios::binary) << foreign; }
  reg::Key key;
  EXPECT_EQ(reg::Key::create(kRoot, kLauncherKey, key), reg::kStoreFailed);
  // The message has to name the file, so that a user can find the one that was refused.
  EXPECT_NE(reg::last_store_error().find(registry_.path()), std::string::npos)
      << reg::last_store_error();
  EXPECT_EQ(test_support::ReadFile(registry_.path()), foreign);
  // Makes room for sqlite3_open, which would otherwise open the text file instead of creating a
  // new database.
  std::remove(registry_.path().c_str());

  // A store of a later format is not touched either.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(registry_.path().c_str(), &db), SQLITE_OK);
  // Writing the version makes a valid SQLite file, so the refusal below comes from the format
  // number and not from damage.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(reg::Key::create(kRoot, kLauncherKey, key), reg::kStoreFailed);
  EXPECT_NE(reg::last_store_error().find("format 7"), std::string::npos);
}

// The least significant byte comes first. Each char passes through uint8_t, as a negative one
// would otherwise spread its sign: 0x80 would become 0xFFFFFF80. Bytes missing from short data
// count as zero.
std::uint32_t dword_of(const std::string& data) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[i])) << (8 * i);
  return value;
}

// The reverse of dword_of: 1024 becomes 00 04 00 00.
std::string dword_bytes(std::uint32_t value) {
  return bytes({static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24)});
}

// Updates per writer. It has to stay below 100000, the distance between the value ranges of two
// writers.
constexpr int kUpdates = 2000;

// One writer process: distinct values, and a shared counter incremented by
// read-modify-write inside a transaction.
bool run_writer(int writer) {
  // Opened in the child itself, because a SQLite connection must not be carried across a fork.
  reg::Key key;
  if (reg::Status s = reg::Key::create(kRoot, "Software\\Race", key); s != reg::kSuccess) {
    // A failure noted by GoogleTest in the child would not reach the parent, so the writer prints
    // the reason and reports through its exit code.
    std::fprintf(stderr, "writer %d: open: %d %s\n", writer, s, reg::last_store_error().c_str());
    return false;
  }
  for (int i = 0; i < kUpdates; ++i) {
    // Name and value can be worked out from each other: "w1-25" holds 100025. The parent uses this
    // to check every value.
    const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
    const std::string value = dword_bytes(writer * 100000 + i);
    reg::Status s = key.set(name, reg::kDword, u8(value), 4);
    if (s == reg::kSuccess)
      s = key.transaction([&] {
        // Zeros, because the first update finds no "Counter" and leaves the buffer as it is; the
        // count then starts at 1.
        std::uint8_t buffer[4] = {0, 0, 0, 0};
        std::uint32_t size = sizeof buffer;
        const reg::Status got = key.query("Counter", nullptr, buffer, &size);
        if (got != reg::kSuccess && got != reg::kFileNotFound) return got;
        const std::string next =
            dword_bytes(dword_of(std::string(reinterpret_cast<char*>(buffer), 4)) + 1);
        // The query and this set share one transaction. Without it both writers could read 5 and
        // both store 6, and one update would be lost.
        return key.set("Counter", reg::kDword, u8(next), 4);
      });
    if (s != reg::kSuccess) {
      std::fprintf(stderr, "writer %d, update %d: %d %s\n", writer, i, s,
                   reg::last_store_error().c_str());
      return false;
    }
  }
  return true;
}

// Two processes, started at the same moment on a store that does not exist
// yet, write at once: nothing is lost.
TEST_F(RegistryTest, TwoProcessesLoseNoUpdate) {
  // A pipe used as a starting gate: nothing is ever written to it, and closing its last write end
  // releases both children.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child inherited a write end too. If it stayed open, the read below would never see the
      // end of the pipe.
      close(gate[1]);
      char go;
      // Blocks until the gate opens and then returns 0; a negative result, such as an interrupted
      // call, is tried again.
      while (::read(gate[0], &go, 1) < 0) {
      }
      // Ends the child without running destructors, so its copy of the fixture cannot clean up the
      // store the parent still needs.
      _exit(run_writer(writer) ? 0 : 1);
    }
    writers.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // both start now
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
  }

  reg::Key key = open("Software\\Race");
  // Two writers with 2000 updates each must give 4000; a smaller number means that an update was
  // overwritten.
  EXPECT_EQ(dword_of(read(key, "counter").data), 2u * kUpdates);
  int count = 0;
  ASSERT_EQ(key.list_values([&](const reg::Key::Value& v) {
    if (v.name == "Counter") return;
    // Takes the name apart again: in "w1-25" the writer is the single digit at index 1, and the
    // update number starts at index 3.
    const int writer = v.name[1] - '0';
    const int i = std::stoi(v.name.substr(3));
    EXPECT_EQ(dword_of(v.bytes), static_cast<std::uint32_t>(writer * 100000 + i)) << v.name;
    ++count;
  }),
            reg::kSuccess);
  EXPECT_EQ(count, 2 * kUpdates);
}

// A file that does not exist counts as 0 bytes, since the log need not be there yet.
off_t file_size(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

bool integrity_ok(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed as well.
    sqlite3_close(db);
    return false;
  }
  std::string answer;
  // Collects all rows of the answer. A sound file gives the single row "ok"; reports of damage, or
  // no answer at all, compare unequal.
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &answer, nullptr);
  sqlite3_close(db);
  return answer == "ok";
}

// A writer killed while its (large) write is under way: the old value stays
// and the store keeps working.
TEST_F(RegistryTest, KilledWriterLeavesOldValueAndUsableStore) {
  const std::string old_value = "old value";
  {
    // The block closes this key before the fork, so the child inherits no open connection.
    reg::Key key = open("Software\\Kill");
    ASSERT_EQ(key.set("Blob", reg::kBinary, u8(old_value), old_value.size()), reg::kSuccess);
  }
  // SQLite keeps its write-ahead log beside the database under this suffix, and its growth shows
  // how far the child's write has got.
  const std::string wal = registry_.path() + "-wal";
  const off_t wal_before = file_size(wal);

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    reg::Key key;
    if (reg::Key::create(kRoot, "Software\\Kill", key) != reg::kSuccess) _exit(2);
    const std::string big(64u << 20, 'N');
    // The result is not looked at, because the child should be dead before this call returns.
    key.set("Blob", reg::kBinary, u8(big), big.size());
    _exit(0);
  }
  // Kill once a good part of the 64 MiB is in the log but long before commit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool under_way = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // Growth of 8 MiB, an eighth of the value, shows that the write has begun and is still far
    // from its end.
    if (file_size(wal) > wal_before + (8 << 20)) {
      under_way = true;
      break;
    }
    int status = 0;
    // With WNOHANG, 0 means that the child is still running. A child that has already finished
    // would make the test meaningless, so it stops here.
    ASSERT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the write ended before it was killed";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Sent even when the deadline has passed, so that the waitpid below cannot hang and the child is
  // always collected.
  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(under_way) << "the write never got under way";
  // Confirms that the signal ended the child, and not a normal exit between the last poll and the
  // kill.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  reg::Key key = open("Software\\Kill");
  const Stored after = read(key, "Blob");
  EXPECT_EQ(after.status, reg::kSuccess);
  // The part already in the log was never committed, so opening the store again must show the
  // value from before.
  EXPECT_EQ(after.data, old_value);
  const std::string new_value = "new value";
  // A new write must also get through, which shows that the dead writer left no lock behind.
  ASSERT_EQ(key.set("Blob", reg::kBinary, u8(new_value), new_value.size()), reg::kSuccess);
  EXPECT_EQ(read(key, "Blob").data, new_value);
  key.close();
  EXPECT_TRUE(integrity_ok(registry_.path()));
}

}  // namespace
