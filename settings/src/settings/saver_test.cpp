/*
 * Checks saving and loading end to end: each test works in its own temporary game folder, calls
 * save_settings or load_settings and compares the result with what reached the registry store,
 * vasmir.toml and the UI files. Paths in the tests are relative, so they depend on the fixture
 * having made that folder the current directory. The fatal cases run in a child process through
 * EXPECT_EXIT; the child works on the same files, so the parent can then inspect what it left
 * behind.
 */
#include "settings/src/settings/saver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "settings/src/settings/loader.h"
#include "settings/src/settings/registry_values.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "settings/src/settings/ui_files.h"

namespace settings {
namespace {

namespace reg = platform::registry;
using test_support::Exists;
using test_support::ReadFile;
using test_support::ScopedChdir;
using test_support::TempDir;
using test_support::WriteFile;

constexpr char kFpsZero[] = "0 is not a valid FPS limit value. FPS limit must be greater than or equal to 1.";
// File content for untouched settings. It is also what a save with an invalid limit leaves behind,
// since 60 is written in place of the rejected number.
constexpr char kDefaultText[] =
    "[graphics]\nfps_limit = 60\n\n[qol_fixes]\ndisable_shadow_overlay = false\nsave_last_password = false";

// Returns 0 when the key cannot be opened, so a missing key and an empty one look the same to the
// callers.
std::size_t stored_value_count() {
  Key key;
  if (Key::open_existing(reg::Root::CurrentUser, "SOFTWARE\\Derumo\\Quorvanel_LF\\Setup", key) != reg::kSuccess) {
    return 0;
  }
  std::size_t count = 0;
  key.list_values([&](const Key::Value&) { ++count; });
  return count;
}

class SaveSettings : public ::testing::Test {
 protected:
  test_support::TempRegistry registry_;
  // Must stay declared before in_game_, whose initialiser reads its path; destruction then runs in
  // reverse, ending in_game_ while the folder object still exists.
  TempDir game_;
  ScopedChdir in_game_{game_.path()};
};

TEST_F(SaveSettings, EverythingStoredGivesNoFailures) {
  Settings settings;
  EXPECT_TRUE(save_settings(settings).empty());
  EXPECT_EQ(stored_value_count(), 13u);
  EXPECT_EQ(ReadFile("vasmir.toml"), kDefaultText);
}

TEST_F(SaveSettings, InvalidCapGivesOneEntryAndTheSameOnEverySave) {
  Settings settings;
  settings.fps_limit = 0;
  const std::vector<std::string> want{std::string("Failed to save TOML configuration file.\n") + kFpsZero};
  EXPECT_EQ(save_settings(settings), want);
  // The first save left a valid 60 in the file, but the record still holds 0, so the second save
  // has to report it again.
  EXPECT_EQ(save_settings(settings), want);
  EXPECT_EQ(settings.fps_limit, 0);
  EXPECT_EQ(ReadFile("vasmir.toml"), kDefaultText);
}

TEST_F(SaveSettings, ReadOnlyFileWithInvalidCapGivesTwoLines) {
  WriteFile("vasmir.toml", "old");
  ASSERT_EQ(::chmod("vasmir.toml", 0444), 0);
  Settings settings;
  settings.fps_limit = 0;
  // Both problems belong to the configuration file, so they share one entry, joined by a line
  // feed: first the rejected limit, then the failed write.
  EXPECT_EQ(save_settings(settings),
            std::vector<std::string>{std::string("Failed to save TOML configuration file.\n") + kFpsZero +
                                     "\nPermission denied (os error 13)"});
  EXPECT_EQ(ReadFile("vasmir.toml"), "old");
  EXPECT_EQ(stored_value_count(), 13u);  // the registry was stored all the same
}

TEST_F(SaveSettings, CustomWidthOutsideTheGameFolderGivesOneUiEntryAfterTheConfigEntry) {
  Settings settings;
  settings.custom_resolution = true;
  settings.custom_width = 1280;
  settings.custom_height = 720;
  ::testing::internal::CaptureStdout();
  std::vector<std::string> failures = save_settings(settings);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(failures.size(), 1u);
  const std::string lead = "Failed to copy one or more UI definition files.\n";
  ASSERT_EQ(failures[0].substr(0, lead.size()), lead);
  // The lead ends in one line feed and nine problems need eight between them, 1 + 8 = 9. One of
  // the nine is the loading image directory, reported after the single files.
  EXPECT_EQ(std::count(failures[0].begin(), failures[0].end(), '\n'), 9);
  EXPECT_NE(failures[0].back(), '\n');
  // Width 1280 is not below 1024, so the 1024 set is the source. The leading line feed in the
  // pattern proves that another problem precedes this one.
  EXPECT_NE(failures[0].find("\nCould not copy directory data\\ui_nori\\LoadingImg_1024 => "
                             "data\\ui_nori\\LoadingImg_1280: No such file or directory (os error 2)"),
            std::string::npos);
  EXPECT_EQ(ReadFile("vasmir.toml"), kDefaultText);  // written into this folder

  settings.fps_limit = -1;
  ::testing::internal::CaptureStdout();
  failures = save_settings(settings);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(failures.size(), 2u);
  // 39 characters are the lead without its line feed.
  EXPECT_EQ(failures[0].substr(0, 39), "Failed to save TOML configuration file.");
  EXPECT_EQ(failures[1].substr(0, lead.size()), lead);
}

TEST_F(SaveSettings, LoadReadsRegistryThenConfigFile) {
  Settings saved;
  saved.custom_resolution = true;
  saved.custom_width = 1600;
  saved.custom_height = 900;
  saved.channels = 2;
  saved.jpeg_quality = 0;
  saved.fps_limit = 120;
  saved.save_last_password = true;
  // Gives the directory copy a source, so it succeeds while the single UI files still fail.
  WriteFile("data/ui_nori/LoadingImg_1024/a.bmp", "a");
  ::testing::internal::CaptureStdout();
  const std::vector<std::string> failures = save_settings(saved);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(failures.size(), 1u);  // only the UI files are missing here
  EXPECT_EQ(ReadFile("data/ui_nori/LoadingImg_1600/a.bmp"), "a");

  // Compares every field, so list indexes must survive being stored as numbers: quality index 0
  // goes out as 50 and comes back as 0.
  EXPECT_EQ(load_settings(), saved);

  // Without the file, the fields kept in the registry still load (width 1600), while the limit and
  // the password flag fall back from 120 and true to their initial 60 and false.
  ASSERT_EQ(std::remove("vasmir.toml"), 0);
  ::testing::internal::CaptureStderr();
  const Settings loaded = load_settings();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "TOML load error: Could not read TOML configuration file\n");
  EXPECT_EQ(loaded.custom_width, 1600u);
  EXPECT_EQ(loaded.fps_limit, 60);
  EXPECT_FALSE(loaded.save_last_password);
}

// A store file that cannot be created: its folder is a regular file.
class UnusableRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(game_ / "not-a-folder", "");
    const char* old = std::getenv("QUORVANEL_REGISTRY");
    // Copied into a string because the setenv call below may invalidate the pointer getenv
    // returned.
    if (old != nullptr) previous_ = old;
    ::setenv("QUORVANEL_REGISTRY", (game_ / "not-a-folder/registry.sqlite3").c_str(), 1);
  }
  void TearDown() override {
    // An empty previous_ means the variable was not set before the test, which differs from being
    // set to an empty text.
    if (previous_) {
      ::setenv("QUORVANEL_REGISTRY", previous_->c_str(), 1);
    } else {
      ::unsetenv("QUORVANEL_REGISTRY");
    }
  }

  TempDir game_;
  ScopedChdir in_game_{game_.path()};
  std::optional<std::string> previous_;
};

using UnusableRegistryDeathTest = UnusableRegistry;

TEST_F(UnusableRegistryDeathTest, LoadStopsBeforeAnyWindow) {
  // The dots in the key path match any character, which spares escaping the separators.
  EXPECT_EXIT(load_settings(), ::testing::ExitedWithCode(1),
              "^Could not open registry key HKEY_CURRENT_USER.SOFTWARE.Derumo.Quorvanel_LF.Setup: "
              ".+ \\(os error [0-9]+\\)\n");
}

TEST_F(UnusableRegistryDeathTest, SaveNeverReturnsAndWritesNothingElse) {
  Settings settings;
  settings.custom_resolution = true;
  settings.custom_width = 1280;
  // A real source file for width 1280: its copy could succeed if the save got that far, which
  // gives the check for a missing CharCreateUI_1280.nri its meaning.
  WriteFile("data/ui_nori/CharCreateUI_1024.nri", "x");
  EXPECT_EXIT(
      {
        save_settings(settings);
        std::_Exit(0);  // returning would be the fault
      },
      ::testing::ExitedWithCode(1), "^Could not open registry key .+ \\(os error [0-9]+\\)\n");
  EXPECT_FALSE(Exists("vasmir.toml"));
  EXPECT_FALSE(Exists("data/ui_nori/CharCreateUI_1280.nri"));
}

using SaveSettingsDeathTest = SaveSettings;

// A store cut short stops the load with the store's word for it and its path,
// before any window, and stays as it is.
TEST_F(SaveSettingsDeathTest, ADamagedStoreStopsTheLoadSayingSo) {
  ASSERT_TRUE(save_settings(Settings{}).empty());
  const std::string whole = ReadFile(registry_.path());
  // One byte less is enough for the file's length to disagree with the size its header counts.
  const std::string cut = whole.substr(0, whole.size() - 1);
  WriteFile(registry_.path(), cut);
  EXPECT_EXIT(
      load_settings(), ::testing::ExitedWithCode(1),
      "^Could not open registry key HKEY_CURRENT_USER.SOFTWARE.Derumo.Quorvanel_LF.Setup: "
      "The configuration registry database is corrupt. \\(os error 1009\\)\n"
      "Registry store: registry store \".+\": damaged: the file holds [0-9]+ bytes, but its header counts");
  // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
  EXPECT_TRUE(ReadFile(registry_.path()) == cut) << "the damaged store was changed";
}

TEST_F(SaveSettingsDeathTest, FailedValueWriteStopsTheSaveThere) {
  Settings settings;
  settings.custom_resolution = true;
  settings.custom_width = 1280;
  settings.custom_height = 720;
  settings.full_screen = true;
  WriteFile("data/ui_nori/CharCreateUI_1024.nri", "x");
  // Has to run before writes are made to fail. It stores the 800 x 600 preset and full screen off,
  // the old values that the checks at the end look for.
  ASSERT_TRUE(save_settings(Settings{}).empty());  // creates the store, its key and values
  ASSERT_EQ(std::remove("vasmir.toml"), 0);
  registry_.FailWritesOf("heightpixel");

  // Code 0 from _Exit marks a save that returned, which fails the expected exit code 1.
  EXPECT_EXIT(
      {
        save_settings(settings);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "^Could not set resolution height: .+ \\(os error [0-9]+\\)\n");

  // Values before it were written, the rest and the other stores were not.
  Key key;
  ASSERT_EQ(open_setup_key(key), reg::kSuccess);
  std::uint32_t value = 0;
  ASSERT_EQ(read_dword(key, u"widthPixel", value), reg::kSuccess);
  EXPECT_EQ(value, 1280u);
  ASSERT_EQ(read_dword(key, u"heightPixel", value), reg::kSuccess);
  // 600 is left from the first save; the new 720 was refused. Full Screen comes later in the write
  // order, so it keeps 0 although the record asks for true.
  EXPECT_EQ(value, 600u);
  ASSERT_EQ(read_dword(key, u"Full Screen", value), reg::kSuccess);
  EXPECT_EQ(value, 0u);
  key.close();
  EXPECT_FALSE(Exists("vasmir.toml"));
  EXPECT_FALSE(Exists("data/ui_nori/CharCreateUI_1280.nri"));
}

}  // namespace
}  // namespace settings
