#include "launcher/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/process.h"

// The dummy process and the game client receive the launcher's arguments as
// one text that is split again: every argument must come back unchanged.
TEST(JoinArguments, SplittingGivesTheArgumentsBack) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-id", "player", "/server:1"},
      {"two words"},
      {""},
      {"say \"hi\""},
      {"C:\\Games\\"},                  // trailing backslash before the closing quote
      {"C:\\Game Folder\\"},
      {"a\\\\\"b", "\\\\server\\share"},
      {"tab\there", "line\nfeed"},
  };
  for (const auto& args : cases) {
    std::vector<const char*> argv = {"launcher"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    const std::string line = JoinArguments(static_cast<int>(argv.size()), argv.data());

    const std::vector<std::string> split = platform::process::split_command_line("launcher.dmy " + line);
    ASSERT_FALSE(split.empty()) << line;
    EXPECT_EQ(std::vector<std::string>(split.begin() + 1, split.end()), args) << line;
  }
}

TEST(JoinArguments, PlainArgumentsStayAsTheyAre) {
  const char* argv[] = {"launcher", "-id", "player", "C:\\x\\"};
  EXPECT_EQ(JoinArguments(4, argv), "-id player C:\\x\\");
  EXPECT_EQ(JoinArguments(1, argv), "");
}
