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
  LowerAscii(same, same);
  EXPECT_STREQ(same, "/games/quorvanel/launcher");

  char small[5] = {'#', '#', '#', '#', '#'};
  LowerAscii("ABCDEFG", small);
  EXPECT_STREQ(small, "abcd");

  char untouched = '#';
  LowerAscii("A", &untouched, 0);
  EXPECT_EQ(untouched, '#');
}
