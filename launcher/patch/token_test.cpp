// Tokenizers: the version-file and file-list reading cases that go wrong
// first (separator at the end, empty fields, blanks, long input).
#include "launcher/patch/token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct TokenStep {
  const char* separators;
  const char* token;
  bool result;
};

void RunSteps(const std::string& data, std::initializer_list<TokenStep> steps) {
  cTokenS tokens;
  ASSERT_TRUE(tokens.SetData(data.data(), static_cast<int>(data.size())));
  int n = 0;
  for (const TokenStep& step : steps) {
    char dest[260];
    char found = 0;
    const bool result =
        tokens.GetToken(dest, step.separators, static_cast<int>(std::strlen(step.separators)), &found);
    EXPECT_EQ(result, step.result) << "step " << n << " of \"" << data << "\"";
    EXPECT_STREQ(dest, step.token) << "step " << n << " of \"" << data << "\"";
    if (result) {
      EXPECT_NE(std::strchr(step.separators, found), nullptr);
    }
    ++n;
  }
}

TEST(GetToken, KeyValueLines) {
  RunSteps("version=1.0;", {{"=", "version", true}, {";", "1.0", true}, {";", "", false}, {";", "", false}});
  // No separator before the end: the rest, line feed included, and false.
  RunSteps("notice=x\n", {{"=", "notice", true}, {";", "x\n", false}, {"=", "", false}});
  // A line without "=" is all key.
  RunSteps("justakey\n", {{"=", "justakey\n", false}});
  // Empty token between separators; any byte of the set stops.
  RunSteps("a==b;c", {{"=", "a", true}, {"=", "", true}, {";=", "b", true}, {";", "c", false}});
}

TEST(GetToken, TokenLongerThanDestinationIsRefusedNotCut) {
  const std::string data = std::string(300, 'v') + "=short;";
  cTokenS tokens;
  ASSERT_TRUE(tokens.SetData(data.data(), static_cast<int>(data.size())));
  char dest[260];
  std::memset(dest, 'X', sizeof dest);
  EXPECT_FALSE(tokens.GetToken(dest, "=", 1));
  EXPECT_TRUE(tokens.TokenTooLong());
  EXPECT_STREQ(dest, "");
  // Reading goes on after the refused token.
  EXPECT_TRUE(tokens.GetToken(dest, ";", 1));
  EXPECT_FALSE(tokens.TokenTooLong());
  EXPECT_STREQ(dest, "short");

  // 259 characters fit, 260 do not.
  const std::string fits = std::string(259, 'a') + ";" + std::string(260, 'b');
  ASSERT_TRUE(tokens.SetData(fits.data(), static_cast<int>(fits.size())));
  EXPECT_TRUE(tokens.GetToken(dest, ";", 1));
  EXPECT_EQ(std::strlen(dest), 259u);
  EXPECT_FALSE(tokens.GetToken(dest, ";", 1));
  EXPECT_TRUE(tokens.TokenTooLong());
}

TEST(SetData, RefusesNothingAndKeepsPreviousData) {
  cTokenS tokens;
  char dest[16];
  EXPECT_FALSE(tokens.GetToken(dest, ";", 1));  // no data at all
  ASSERT_TRUE(tokens.SetData("ab;cd;", 6));
  ASSERT_TRUE(tokens.GetToken(dest, ";", 1));
  EXPECT_FALSE(tokens.SetData("zz", 0));
  EXPECT_FALSE(tokens.SetData(nullptr, 5));
  ASSERT_TRUE(tokens.GetToken(dest, ";", 1));
  EXPECT_STREQ(dest, "cd");
  // A shorter line after a longer one holds only its own bytes.
  ASSERT_TRUE(tokens.SetData("xy", 2));
  EXPECT_FALSE(tokens.GetToken(dest, ";", 1));
  EXPECT_STREQ(dest, "xy");
}

TEST(TrimText, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" \t\n", ""}, {"  1.2 \n", "1.2"}, {"\r\nhttp://a/ \r\n", "http://a/"},
      {"a b", "a b"}, {"", ""}, {"x", "x"},
  };
  for (const Case& c : cases) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.in);
    EXPECT_EQ(TrimText(text), text);
    EXPECT_STREQ(text, c.out) << "of \"" << c.in << "\"";
  }
}

struct FieldStep {
  char separator;
  const char* field;
  bool result;
};

void RunFields(const std::string& line, std::initializer_list<FieldStep> steps) {
  cFieldReader reader;
  ASSERT_TRUE(reader.Load(line.data(), line.size()));
  int n = 0;
  for (const FieldStep& step : steps) {
    char dest[260];
    EXPECT_EQ(reader.GetField(dest, step.separator), step.result) << "step " << n;
    EXPECT_STREQ(dest, step.field) << "step " << n;
    ++n;
  }
}

TEST(GetField, FileListFields) {
  // Blanks dropped wherever they stand; the last field without its line end.
  RunFields("a b\x03" "c", {{'\x03', "ab", true}, {'\n', "c", false}, {'\n', "c", false}});
  // Empty fields read as the separator itself.
  RunFields("\x03\x03x\n", {{'\x03', "\x03", true}, {'\x03', "\x03", true}, {'\n', "x", true}});
  // A field of blanks only also reads as the separator.
  RunFields("   \x03y\n", {{'\x03', "\x03", true}, {'\n', "y", true}, {'\n', "", false}});
  // Folder paths split at "/".
  RunFields("./data/ui/", {{'/', ".", true}, {'/', "data", true}, {'/', "ui", true}, {'/', "", false}});
}

TEST(FieldReader, LinesOf260CharactersOrMoreAreRefused) {
  cFieldReader reader;
  const std::string longest(259, 'a');
  EXPECT_TRUE(reader.Load(longest.data(), longest.size()));
  char dest[260];
  EXPECT_FALSE(reader.GetField(dest, '\x03'));
  EXPECT_EQ(std::string(dest), longest);

  const std::string too_long(260, 'a');
  EXPECT_FALSE(reader.Load(too_long.data(), too_long.size()));
  EXPECT_EQ(reader.nLength, 0);
  EXPECT_FALSE(reader.GetField(dest, '\x03'));
  EXPECT_STREQ(dest, "");
}

}  // namespace
