/*
 * Exercises the width-based copying of UI files against a throwaway game folder on the real file
 * system. The fixture seeds an 800 set and a 1024 set whose contents name their width, so reading
 * a copied file back tells which set it came from. Tests call the copy through a helper that
 * enters the game folder, captures standard output and returns the problems. They then compare
 * three things: file contents, printed lines and problem texts. The last test calls the directory
 * copy directly, to see the errno it returns.
 */
#include "settings/src/settings/ui_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/temp_dir/temp_dir.h"

namespace settings {
namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::ScopedChdir;
using test_support::TempDir;
using test_support::WriteFile;

// A game folder with both stock sets; each file's content names its source.
// The folders are spelt as some installs spell them, to show that the
// lower-case paths resolve against what exists.
class UiFiles : public ::testing::Test {
 protected:
  static constexpr const char* kUiFolder = "Data/UI_Nori";

  void SetUp() override {
    for (std::uint32_t width : {800u, 1024u}) {
      for (std::string_view name : UI_DEFINITION_FILES) {
        WriteFile(on_disk(expand_width(name, width)), "set " + std::to_string(width));
      }
      const std::string images = on_disk(expand_width(LOADING_IMAGE_DIRECTORY, width));
      WriteFile(images + "/load01.bmp", "image " + std::to_string(width));
      // This file sits two folders down, and "Nested" holds no file of its own, so only a copy
      // that recurses and recreates intermediate folders can reproduce it.
      WriteFile(images + "/Nested/deep/load02.bmp", "deep " + std::to_string(width));
    }
  }

  // Where a relative path of the tables ("\" or "/") lies in this folder.
  std::string on_disk(std::string path) const {
    std::replace(path.begin(), path.end(), '\\', '/');
    return game_ / (std::string(kUiFolder) + path.substr(std::string_view("data/ui_nori").size()));
  }

  std::vector<std::string> copy(bool custom, std::uint32_t width, std::string* out = nullptr) {
    Settings settings;
    settings.custom_resolution = custom;
    settings.custom_width = width;
    settings.custom_height = 768;
    // The copied paths are relative, so the working directory must be the game folder during the
    // call; the scope object lasts until the helper returns.
    ScopedChdir in_game(game_.path());
    ::testing::internal::CaptureStdout();
    std::vector<std::string> problems = copy_custom_resolution_files(settings);
    // Ends the capture, which has to happen even when the caller passes no string: GoogleTest
    // allows one stdout capture at a time, and the next call starts another.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    return problems;
  }

  // Counts files and folders at any depth, so even a stray empty folder changes the result.
  std::size_t count_entries() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game_.path())) {
      (void)entry;
      ++count;
    }
    return count;
  }

  TempDir game_;
};

TEST_F(UiFiles, ExpandWidthReplacesEveryPlaceholder) {
  EXPECT_EQ(expand_width("a_{}/b{}.nri", 0), "a_0/b0.nri");
  // Index 6 is the intro_Load entry; reordering the table breaks this line.
  EXPECT_EQ(expand_width(UI_DEFINITION_FILES[6], 1280), "data\\ui_nori\\intro_img\\intro_Load1280.nri");
}

TEST_F(UiFiles, SourceSetFollowsTheWidth) {
  struct Case {
    bool custom;
    std::uint32_t width;
    std::optional<std::uint32_t> source;  // none: nothing copied
  };
  // 1023 and 1025 pin the switch at 1024 itself: 1023 still takes the 800 set although 1024 is
  // nearer.
  const Case cases[] = {
      {true, 1280, 1024}, {true, 1025, 1024}, {true, 640, 800},     {true, 1023, 800},
      {true, 0, 800},     {true, 800, std::nullopt}, {true, 1024, std::nullopt}, {false, 1280, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.custom ? " custom" : " preset"));
    // Taken anew for each case, because the cases share one folder and earlier ones have already
    // added their copies.
    const std::size_t entries_before = count_entries();
    std::string printed;
    EXPECT_TRUE(copy(c.custom, c.width, &printed).empty());
    if (!c.source) {
      // Also catches a copy over existing files, which would leave the entry count unchanged. The
      // preset 1280 case needs this, as the custom 1280 case has already made those files.
      EXPECT_EQ(printed, "");
      EXPECT_EQ(count_entries(), entries_before);
      continue;
    }
    const std::string want = "set " + std::to_string(*c.source);
    for (std::string_view name : UI_DEFINITION_FILES) {
      EXPECT_EQ(ReadFile(on_disk(expand_width(name, c.width))), want) << name;
    }
    const std::string images = on_disk(expand_width(LOADING_IMAGE_DIRECTORY, c.width));
    EXPECT_EQ(ReadFile(images + "/load01.bmp"), "image " + std::to_string(*c.source));
    EXPECT_EQ(ReadFile(images + "/Nested/deep/load02.bmp"), "deep " + std::to_string(*c.source));
  }
}

TEST_F(UiFiles, PrintsOneLinePerCopy) {
  std::string printed;
  ASSERT_TRUE(copy(true, 1280, &printed).empty());
  EXPECT_EQ(printed,
            "Custom resolution: Copying file data\\ui_nori\\CharCreateUI_1024.nri to data\\ui_nori\\CharCreateUI_1280.nri\n"
            "Custom resolution: Copying file data\\ui_nori\\CharCreateUI_1024.ucf to data\\ui_nori\\CharCreateUI_1280.ucf\n"
            "Custom resolution: Copying file data\\ui_nori\\FortuneBg_1024.nri to data\\ui_nori\\FortuneBg_1280.nri\n"
            "Custom resolution: Copying file data\\ui_nori\\InstructionUI_1024.nri to data\\ui_nori\\InstructionUI_1280.nri\n"
            "Custom resolution: Copying file data\\ui_nori\\InstructionUI_1024.ucf to data\\ui_nori\\InstructionUI_1280.ucf\n"
            "Custom resolution: Copying file data\\ui_nori\\intro_img\\intro_base1024.nri to "
            "data\\ui_nori\\intro_img\\intro_base1280.nri\n"
            "Custom resolution: Copying file data\\ui_nori\\intro_img\\intro_Load1024.nri to "
            "data\\ui_nori\\intro_img\\intro_Load1280.nri\n"
            "Custom resolution: Copying file data\\ui_nori\\LoginUI_1024.ucf to data\\ui_nori\\LoginUI_1280.ucf\n"
            "Custom resolution: Copying directory data\\ui_nori\\LoadingImg_1024 to data\\ui_nori\\LoadingImg_1280\n");
}

TEST_F(UiFiles, CopiesAgainOverExistingFilesAndKeepsOthers) {
  const std::string images = on_disk("data/ui_nori/LoadingImg_1280");
  WriteFile(on_disk("data/ui_nori/LoginUI_1280.ucf"), "stale");
  WriteFile(images + "/LOAD01.BMP", "stale");  // another case: the same file here
  WriteFile(images + "/mine.bmp", "kept");
  ASSERT_TRUE(copy(true, 1280).empty());
  // The second run meets the files the first one made, so replacing must work on the copy's own
  // output too.
  ASSERT_TRUE(copy(true, 1280).empty());
  EXPECT_EQ(ReadFile(on_disk("data/ui_nori/LoginUI_1280.ucf")), "set 1024");
  EXPECT_EQ(ReadFile(images + "/LOAD01.BMP"), "image 1024");
  // On a case-sensitive file system, a copy that took the source's spelling literally would leave
  // this second file beside LOAD01.BMP.
  EXPECT_FALSE(Exists(images + "/load01.bmp"));
  EXPECT_EQ(ReadFile(images + "/mine.bmp"), "kept");
}

TEST_F(UiFiles, MissingSourceGivesOneProblemAndTheRestIsCopied) {
  // The third entry of the table is removed, so the later files and the image folder show that
  // copying went on after the failure.
  ASSERT_EQ(std::remove(on_disk("data/ui_nori/FortuneBg_1024.nri").c_str()), 0);
  const std::vector<std::string> problems = copy(true, 1280);
  ASSERT_EQ(problems, std::vector<std::string>{
                          "Could not copy data\\ui_nori\\FortuneBg_1024.nri => data\\ui_nori\\FortuneBg_1280.nri: "
                          "No such file or directory (os error 2)"});
  EXPECT_EQ(ReadFile(on_disk("data/ui_nori/LoginUI_1280.ucf")), "set 1024");
  EXPECT_EQ(ReadFile(on_disk("data/ui_nori/LoadingImg_1280/load01.bmp")), "image 1024");
}

TEST_F(UiFiles, OutsideTheGameFolderEveryCopyFails) {
  TempDir elsewhere;
  Settings settings;
  settings.custom_resolution = true;
  settings.custom_width = 1280;
  std::vector<std::string> problems;
  {
    ScopedChdir in_other(elsewhere.path());
    ::testing::internal::CaptureStdout();
    problems = copy_custom_resolution_files(settings);
    ::testing::internal::GetCapturedStdout();
  }
  // Eight definition files plus one directory. A fatal check, since indexes 0 and 8 are read
  // below.
  ASSERT_EQ(problems.size(), 9u);
  EXPECT_EQ(problems[0],
            "Could not copy data\\ui_nori\\CharCreateUI_1024.nri => data\\ui_nori\\CharCreateUI_1280.nri: "
            "No such file or directory (os error 2)");
  EXPECT_EQ(problems[8],
            "Could not copy directory data\\ui_nori\\LoadingImg_1024 => data\\ui_nori\\LoadingImg_1280: "
            "No such file or directory (os error 2)");
  // A missing source creates nothing at the destination.
  EXPECT_FALSE(Exists(elsewhere / "data"));
}

TEST_F(UiFiles, DirectoryCopyStopsAtTheFirstError) {
  const std::string source = on_disk("data/ui_nori/LoadingImg_1024");
  const std::string target = game_ / "copy/of/images";
  // A file where the copy needs a folder.
  WriteFile(target + "/Nested", "in the way");
  // Whether load01.bmp was copied before the error depends on the order in which the folder is
  // listed, so only the returned errno is checked.
  EXPECT_EQ(copy_directory(source, target), EEXIST);
  EXPECT_EQ(copy_directory(game_ / "missing", game_ / "never"), ENOENT);
  EXPECT_FALSE(Exists(game_ / "never"));
}

}  // namespace
}  // namespace settings
