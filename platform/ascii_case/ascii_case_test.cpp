/*
 * Checks the ASCII case helpers on literal texts, with the bytes just outside both letter ranges
 * and multi-byte UTF-8 sequences as the cases that must not change. Copying and writing into a
 * buffer run over one table, so the two have to agree. The buffer tests go to the limits: source
 * and destination the same, a text too long, and a size of zero.
 */
#include "platform/ascii_case/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace ascii_case = platform::ascii_case;

TEST(AsciiCase, LowersOnlyAsciiCapitals) {
  struct Case {
    const char* source;
    const char* lowered;
  };
  const Case cases[] = {
      {"Launcher.EXE", "launcher.exe"},
      {"@AZ[`az{", "@az[`az{"},                            // the neighbours of both ranges stay
      {"\xC3\x84Q\xEA\xB2\x8C", "\xC3\x84q\xEA\xB2\x8C"},  // multi-byte bytes copied as they are
      {"", ""},
  };
  for (const Case& c : cases) {
    // Has to hold the longest row and its NUL: beyond 31 bytes LowerInto would cut the text and
    // the row would fail.
    char out[32];
    ascii_case::LowerInto(c.source, out);
    EXPECT_STREQ(out, c.lowered) << c.source;
    EXPECT_EQ(ascii_case::ToLower(c.source), c.lowered) << c.source;
  }
}

TEST(AsciiCase, LowersInPlaceAndCutsAtTheDestination) {
  char same[] = "/Games/Quorvanel/LAUNCHER";
  // Works on one buffer because each byte is read before its own position is written, and the NUL
  // lands on the old one.
  ascii_case::LowerInto(same, same);
  EXPECT_STREQ(same, "/games/quorvanel/launcher");

  // Filled without a NUL, so the terminator must come from LowerInto: with size 5 the loop stops
  // at index 4, after "abcd".
  char small[5] = {'#', '#', '#', '#', '#'};
  ascii_case::LowerInto("ABCDEFG", small);
  EXPECT_STREQ(small, "abcd");

  char untouched = '#';
  ascii_case::LowerInto("A", &untouched, 0);
  EXPECT_EQ(untouched, '#');

  std::string text("Data/UI.ini");
  ascii_case::LowerInPlace(text);
  EXPECT_EQ(text, "data/ui.ini");
  EXPECT_EQ(ascii_case::ToUpper("quorvanel.bin @z{\xC3\xA4"), "QUORVANEL.BIN @Z{\xC3\xA4");
}

TEST(AsciiCase, ComparesIgnoringOnlyAsciiLetterCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"FileList", "filelist", true},
      {"", "", true},
      {"patch", "patches", false},      // a prefix is not equal
      {"\xC3\x84", "\xC3\xA4", false},  // only ASCII letters fold
      {"@[", "`{", false},              // the neighbours of "A".."Z" do not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_case::EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Swapped operands must give the same answer.
    EXPECT_EQ(ascii_case::EqualNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(ascii_case::StartsWithNoCase("HTTPS://Example", "https://"));
  EXPECT_FALSE(ascii_case::StartsWithNoCase("http", "https"));
}
