/*
 * Exercises read_config_file and write_config_file on real files in a temporary folder, comparing
 * the record, standard error and the file text exactly. The fixture makes that folder the current
 * directory, because both functions take only a record and find "vasmir.toml" by relative name.
 * The read tests check which values a file produces and that a failed read changes nothing. The
 * write tests check the returned list of problems, where an empty list means success, and that the
 * caller's record stays as it was.
 */
#include "settings/src/settings/config_file.h"

#include <sys/stat.h>

#include <optional>

#include <gtest/gtest.h>

#include "tests/support/temp_dir/temp_dir.h"

namespace settings {
namespace {

using test_support::ReadFile;
using test_support::ScopedChdir;
using test_support::TempDir;
using test_support::WriteFile;

// The text tells the causes apart: a missing file, a folder or invalid UTF-8 is a read error,
// while bad syntax or a value of the wrong type or range is a parse error.
constexpr char kReadError[] = "TOML load error: Could not read TOML configuration file\n";
constexpr char kParseError[] = "TOML load error: Could not parse TOML configuration file\n";
// The written text ends without a newline, and the comparisons are exact, so one added at the end
// would fail them.
constexpr char kDefaultText[] =
    "[graphics]\nfps_limit = 60\n\n[qol_fixes]\ndisable_shadow_overlay = false\nsave_last_password = false";

// The order of the members matters: in_folder_ is built from the path of folder_, so folder_ must
// come first. Destruction runs in reverse, so in_folder_ goes while the folder object still
// exists.
class ConfigFile : public ::testing::Test {
 protected:
  TempDir folder_;
  ScopedChdir in_folder_{folder_.path()};
};

struct ReadCase {
  const char* name;
  // An empty string is a different case from none: an empty file loads the defaults without an
  // error, a missing one leaves the record alone.
  std::optional<std::string> content;  // none: no file
  std::int32_t fps;
  bool overlay;
  bool password;
  const char* stderr_text;
};

// A missing table and a missing key differ: without [graphics] the cap becomes 60, but with an
// empty [graphics] it becomes 0. A failed read is all or nothing. In "cap as text" the overlay
// switch is absent, which would give false on success, yet it must stay true because the cap could
// not be parsed.
TEST_F(ConfigFile, ReadCases) {
  // Fields start from values a failed read must leave alone.
  const ReadCase cases[] = {
      {"no file", std::nullopt, 7, true, true, kReadError},
      {"empty", "", 60, false, false, ""},
      {"comments only", "# nothing here\n\n# at all\n", 60, false, false, ""},
      {"graphics without cap", "[graphics]\n", 0, false, false, ""},
      {"negative cap", "[graphics]\nfps_limit = -5\n", -5, false, false, ""},
      {"largest cap", "[graphics]\nfps_limit = 2147483647\n", 2147483647, false, false, ""},
      {"smallest cap", "[graphics]\nfps_limit = -2147483648\n", -2147483648, false, false, ""},
      {"switches on", "[qol_fixes]\ndisable_shadow_overlay = true\nsave_last_password = true\n", 60, true,
       true, ""},
      {"one switch", "[qol_fixes]\nsave_last_password = true\n", 60, false, true, ""},
      {"extra keys ignored",
       "top = 1\n[graphics]\nfps_limit = 144\nvsync = true\n[qol_fixes]\nsave_last_password = true\n[other]\nx = "
       "\"y\"\n",
       144, false, true, ""},
      {"cap as text", "[graphics]\nfps_limit = \"60\"\n[qol_fixes]\nsave_last_password = true\n", 7, true, true,
       kParseError},
      {"cap as fraction", "[graphics]\nfps_limit = 60.5\n", 7, true, true, kParseError},
      {"cap as whole float", "[graphics]\nfps_limit = 60.0\n", 7, true, true, kParseError},
      {"cap above 32 bits", "[graphics]\nfps_limit = 2147483648\n", 7, true, true, kParseError},
      {"cap below 32 bits", "[graphics]\nfps_limit = -2147483649\n", 7, true, true, kParseError},
      {"switch as number", "[qol_fixes]\ndisable_shadow_overlay = 1\n", 7, true, true, kParseError},
      {"graphics not a table", "graphics = 5\n", 7, true, true, kParseError},
      {"qol_fixes as array of tables", "[[qol_fixes]]\nsave_last_password = true\n", 7, true, true, kParseError},
      {"syntax error", "[graphics\nfps_limit = 60\n", 7, true, true, kParseError},
      {"non-ASCII in comments and strings",
       "# caf\xC3\xA9 \xE2\x80\x83\n[graphics]\nname = \"\xCF\x8E\"\ntext = \"\"\"\\\n\xC2\xA7\"\"\"\nfps_limit = 30 # \xF0\x9F\x98\x80\n",
       30, false, false, ""},
      {"byte order mark", "\xEF\xBB\xBF[graphics]\nfps_limit = 45\n", 45, false, false, ""},
      {"non-ASCII key", "[[gra\xCF\x8E]\nfsp", 7, true, true, kParseError},
      {"non-ASCII blank", "[graphics]\nfps_limit =\xE2\x80\x83" "30\n", 7, true, true, kParseError},
      {"invalid UTF-8", "# \xC3\x28\n[graphics]\nfps_limit = 30\n", 7, true, true, kReadError},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the file of the case before has to go, or a case without
    // content would read it. The result is ignored because there may be nothing to remove.
    std::remove("vasmir.toml");
    if (c.content) WriteFile("vasmir.toml", *c.content);
    Settings settings;
    // The values 7, true, true differ from the defaults 60, false, false, so a field that was
    // reset can be told from one that was left alone.
    settings.fps_limit = 7;
    settings.disable_shadow_overlay = true;
    settings.save_last_password = true;
    ::testing::internal::CaptureStderr();
    read_config_file(settings);
    // Fetching the text also ends the capture, which must happen before the next round starts
    // another one.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_EQ(settings.fps_limit, c.fps);
    EXPECT_EQ(settings.disable_shadow_overlay, c.overlay);
    EXPECT_EQ(settings.save_last_password, c.password);
  }
}

TEST_F(ConfigFile, FolderInPlaceOfFileIsAReadError) {
  // The name exists but cannot be read as a file, which must give the same message as a missing
  // file.
  ASSERT_EQ(::mkdir("vasmir.toml", 0755), 0);
  Settings settings;
  ::testing::internal::CaptureStderr();
  read_config_file(settings);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kReadError);
  // 60 is the initial value of the record, kept because the read failed.
  EXPECT_EQ(settings.fps_limit, 60);
}

TEST_F(ConfigFile, WritesExactTextAndReplacesOldContent) {
  // A write replaces the whole file and merges nothing: the comment, the vsync key and the [extra]
  // table must all be gone afterwards.
  WriteFile("vasmir.toml", "# old comment\n[graphics]\nfps_limit = 30\nvsync = true\n[extra]\nkey = 1\n");
  Settings settings;
  EXPECT_TRUE(write_config_file(settings).empty());
  EXPECT_EQ(ReadFile("vasmir.toml"), kDefaultText);

  settings.fps_limit = 144;
  settings.disable_shadow_overlay = true;
  EXPECT_TRUE(write_config_file(settings).empty());
  EXPECT_EQ(ReadFile("vasmir.toml"),
            "[graphics]\nfps_limit = 144\n\n[qol_fixes]\ndisable_shadow_overlay = true\nsave_last_password = "
            "false");

  // What was written reads back.
  Settings loaded;
  read_config_file(loaded);
  EXPECT_EQ(loaded.fps_limit, 144);
  EXPECT_TRUE(loaded.disable_shadow_overlay);
  EXPECT_FALSE(loaded.save_last_password);
}

// A cap below 1 does not stop the save. The problem is returned, 60 goes into the file in its
// place, and the record keeps the bad value, so a second save would report it again.
TEST_F(ConfigFile, InvalidCapIsReportedAndSixtyWritten) {
  struct Case {
    std::int32_t fps;
    const char* problem;
  };
  const Case cases[] = {
      {0, "0 is not a valid FPS limit value. FPS limit must be greater than or equal to 1."},
      {-5, "-5 is not a valid FPS limit value. FPS limit must be greater than or equal to 1."},
      {-2147483647 - 1,
       "-2147483648 is not a valid FPS limit value. FPS limit must be greater than or equal to 1."},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.fps_limit = c.fps;
    // This copy shows that the replacement by 60 happens in the file only.
    const Settings before = settings;
    EXPECT_EQ(write_config_file(settings), std::vector<std::string>{c.problem});
    EXPECT_EQ(ReadFile("vasmir.toml"), kDefaultText);
    EXPECT_EQ(settings, before);
  }
}

// Joins two rules: the table without its key loads as 0, and 0 is below 1, so saving returns one
// problem and writes 60.
TEST_F(ConfigFile, GraphicsWithoutCapLoadsZeroAndSavesSixtyWithProblem) {
  WriteFile("vasmir.toml", "[graphics]\n");
  Settings settings;
  read_config_file(settings);
  EXPECT_EQ(write_config_file(settings).size(), 1u);
  EXPECT_EQ(ReadFile("vasmir.toml"), kDefaultText);
}

TEST_F(ConfigFile, ReadOnlyFileLoadsButSaveReportsTheWriteError) {
  WriteFile("vasmir.toml", "[graphics]\nfps_limit = 75\n");
  // Mode 0444 leaves the file readable, so the load succeeds and only the save fails.
  ASSERT_EQ(::chmod("vasmir.toml", 0444), 0);
  Settings settings;
  read_config_file(settings);
  EXPECT_EQ(settings.fps_limit, 75);

  EXPECT_EQ(write_config_file(settings), std::vector<std::string>{"Permission denied (os error 13)"});
  // With both faults present the cap problem comes first and the write error second, and the old
  // text with 75 stays in the file.
  settings.fps_limit = 0;
  const std::vector<std::string> problems = write_config_file(settings);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "0 is not a valid FPS limit value. FPS limit must be greater than or equal to 1.");
  EXPECT_EQ(problems[1], "Permission denied (os error 13)");
  EXPECT_EQ(ReadFile("vasmir.toml"), "[graphics]\nfps_limit = 75\n");
}

TEST_F(ConfigFile, NameMatchesCaseInsensitivelyLikeTheGameFolder) {
  WriteFile("Vasmir.TOML", "[graphics]\nfps_limit = 90\n");
  Settings settings;
  read_config_file(settings);
  EXPECT_EQ(settings.fps_limit, 90);
  EXPECT_TRUE(write_config_file(settings).empty());
  // The save must go to the existing file under its own spelling. A second file in lower case
  // would leave two candidates for the next read.
  EXPECT_FALSE(test_support::Exists("vasmir.toml"));
  EXPECT_EQ(ReadFile("Vasmir.TOML"),
            "[graphics]\nfps_limit = 90\n\n[qol_fixes]\ndisable_shadow_overlay = false\nsave_last_password = "
            "false");
}

}  // namespace
}  // namespace settings
