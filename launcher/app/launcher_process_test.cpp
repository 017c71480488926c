#include "launcher/app/launcher_process.h"

#include <gtest/gtest.h>

#include <string>

TEST(LauncherProcess, DummyNameIsTheExtensionDmyInAnyCase) {
  struct Case {
    const char* name;
    bool dummy;
  };
  const Case cases[] = {
      {"launcher.dmy", true},     {"LAUNCHER.DMY", true},  {"launcher.Dmy", true},
      {"launcher.exe", false},    {"launcher", false},     {"launcher.dmy.exe", false},
      {"game.dmy/launcher", false},  // only the file's own extension counts
      {"launcher.dmyx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cLauncherProcess::IsDummyName(c.name), c.dummy) << c.name;
}

TEST(LauncherProcess, ArgumentsBeyondTheirBufferAreRefused) {
  // Refused before anything else happens: no running check, no copy.
  cLauncherProcess process;
  EXPECT_FALSE(process.Prepare(std::string(kArgsSize, 'a').c_str()));
  EXPECT_STREQ(process.Args(), "");
}
