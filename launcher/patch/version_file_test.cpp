// Reading the patch server's version file.
#include <gtest/gtest.h>

#include <string>

#include "launcher/patch/patch_files_test_support.h"
#include "launcher/patch/version_file.h"
#include "tests/support/update_object/test_update.h"

using namespace patch_files_test;

// A value ends at the first ";", even inside an address, so the notice loses ";b". The tab before
// "=" and the carriage return are trimmed away. A repeated version replaces the earlier one, while
// each patch line adds an address.
TEST(VersionFile, KeysIgnoreCaseValuesAreTrimmedAndCommentsDropped) {
  GameFolder game;
  test_support::TestUpdate update;
  WriteFile(game / "version",
            "VERSION = 1.0.4\n"
            "notice=http://notice.example/a;b\n"
            " Version\t= 1.0.5 ; the last line wins\r\n"
            "FileList=files.lst\n"
            "PATCH = http://p1.example/patch ; main\n"
            "patch=http://p2.example/patch\n"
            "other=ignored\n"
            "no separator here\n");
  ASSERT_TRUE(ReadVersionFile("version", update));
  EXPECT_STREQ(update.m_szServerVersion, "1.0.5");
  EXPECT_STREQ(update.m_szNoticeUrl, "http://notice.example/a");
  EXPECT_STREQ(update.m_szFileList, "files.lst");
  ASSERT_EQ(update.m_nPatchUrls, 2);
  EXPECT_STREQ(update.m_szPatchUrl[0], "http://p1.example/patch");
  EXPECT_STREQ(update.m_szPatchUrl[1], "http://p2.example/patch");
}

// The 17th address breaks out of the loop, so the version line behind it is not reached and "old"
// stays.
TEST(VersionFile, AtMostSixteenAddressesAndTheSeventeenthEndsTheReading) {
  GameFolder game;
  test_support::TestUpdate update;
  update.m_nPatchUrls = 3;  // each reading counts from 0
  std::string text = "version=old\n";
  for (int i = 1; i <= 17; ++i) text += "patch=http://p" + std::to_string(i) + ".example\n";
  text += "version=never read\n";
  WriteFile(game / "version", text);
  ASSERT_TRUE(ReadVersionFile("version", update));
  ASSERT_EQ(update.m_nPatchUrls, 16);
  EXPECT_STREQ(update.m_szPatchUrl[15], "http://p16.example");
  EXPECT_STREQ(update.m_szServerVersion, "old");
}

// 259 characters plus the terminator just fill a 260-byte field; 260 do not fit. The third line
// has 20008 characters and is dropped before its key is parsed, so the earlier version remains.
// The last line shows that reading goes on after both errors.
TEST(VersionFile, ValuesTooLongAreSkippedNotCut) {
  GameFolder game;
  ScopedUpdateLog log;
  test_support::TestUpdate update;
  WriteFile(game / "version", "version=" + std::string(259, '9') + "\n" + "notice=" + std::string(260, 'n') +
                                  "\n" + "version=" + std::string(20000, 'x') + "\n" + "filelist=f\n");
  ASSERT_TRUE(ReadVersionFile("version", update));
  EXPECT_EQ(std::string(update.m_szServerVersion), std::string(259, '9'));
  // Empty only because the object is new: ReadVersionFile resets the server version and the
  // address count, but not the notice or the file list.
  EXPECT_STREQ(update.m_szNoticeUrl, "");
  EXPECT_STREQ(update.m_szFileList, "f");
  const std::string text = log.Text();
  EXPECT_NE(text.find("[ERROR] version line 2: value of notice has 260 characters or more, skipped\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[ERROR] version line 3: 10240 characters or more, skipped\n"), std::string::npos) << text;
}

// The server version is emptied once the file is open, so a text from an earlier run cannot pass
// for the current one. A missing file returns false before that reset.
TEST(VersionFile, WithoutAVersionLineTheServerVersionIsEmpty) {
  GameFolder game;
  test_support::TestUpdate update;
  std::snprintf(update.m_szServerVersion, sizeof update.m_szServerVersion, "from an earlier run");
  WriteFile(game / "version", "patch=http://p.example\n");
  ASSERT_TRUE(ReadVersionFile("version", update));
  EXPECT_STREQ(update.m_szServerVersion, "");
  EXPECT_FALSE(ReadVersionFile("missing", update));
}
