/*
 * Checks the ASCII case helpers from tables of inputs and expected results, with the bytes just
 * outside the letter ranges and multi-byte text among them. The copying form is also run on its
 * own source buffer, on one too small and on size 0.
 */
#include "launcher/app/lower_ascii.h"

#include <gtest/gtest.h>

#include <string>

TEST(LowerAscii, LowersOnlyAsciiCapitals) {
  struct Case {
    const char* source;
    const char* lowered;
  };
  const Case cases[] = {
      {"Launcher.EXE", "launcher.exe"},
      {"@AZ[`az{", "@az[`az{"},             // the neighbours of both ranges stay
      {"\xC3\x84Q\xEA\xB2\x8C", "\xC3\x84q\xEA\xB2\x8C"},  // multi-byte bytes copied as they are
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[32];
    LowerAscii(c.source, out);
    EXPECT_STREQ(out, c.lowered) << c.source;
  }
}

TEST(LowerAscii, WorksInPlaceAndCutsAtTheDestination) {
  char same[] = "/Games/Quorvanel/LAUNCHER";
  // The 25 characters and their NUL fill the array exactly, so nothing is cut.
  LowerAscii(same, same);
  EXPECT_STREQ(same, "/games/quorvanel/launcher");

  char small[5] = {'#', '#', '#', '#', '#'};
  LowerAscii("ABCDEFG", small);
  EXPECT_STREQ(small, "abcd");

  char untouched = '#';
  LowerAscii("A", &untouched, 0);
  EXPECT_EQ(untouched, '#');
}

TEST(EqualNoCaseAscii, IgnoresOnlyAsciiLetterCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"FileList", "filelist", true},
      {"", "", true},
      {"patch", "patches", false},              // a prefix is not equal
      {"\xC3\x84", "\xC3\xA4", false},          // only ASCII letters fold
      {"@[", "`{", false},                      // the neighbours of "A".."Z" do not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualNoCaseAscii(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Swapping the arguments puts the shorter text on either side, so both ends are tested.
    EXPECT_EQ(EqualNoCaseAscii(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}
