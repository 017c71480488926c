// File list lines, the local scan, the download decision, folders for
// fetched files and the folder entries of the delete list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "launcher/patch/delete_list.h"
#include "launcher/patch/download_list.h"
#include "launcher/patch/file_info_line.h"
#include "launcher/patch/file_scanner.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/patch_files_test_support.h"
#include "launcher/patch/text_arena.h"
#include "platform/timezone/timezone.h"
#include "tests/support/update_object/test_update.h"

namespace fs = std::filesystem;
using namespace patch_files_test;

namespace {

// Builds one record line from raw field texts, numbers included, so that a test can put blanks,
// signs or letters where a number belongs.
std::string Line(const std::string& name, const std::string& time, const std::string& size,
                 const std::string& zip_size, const std::string& archive) {
  return name + "\x03" + time + "\x03" + size + "\x03" + zip_size + "\x03" + archive + "\n";
}

// EXPECT_TRUE does not stop the test: a line that fails to parse is reported with its text, and
// the cleared record is returned.
sFileInfo Parse(const std::string& line) {
  sFileInfo info;
  EXPECT_TRUE(ReadFileInfo(line.data(), line.size(), info)) << line;
  return info;
}

// Works on any list whose elements have szName; the const reference also binds to an element that
// an iterator returns by value.
template <typename List>
std::vector<std::string> Names(const List& list) {
  std::vector<std::string> names;
  for (const auto& info : list) names.push_back(info.szName);
  return names;
}

// The first timespec is the access time, which UTIME_OMIT leaves alone; the second sets the
// modification time. The ASSERT returns from this helper only, so the calling test goes on after a
// failure.
void SetLastWrite(const fs::path& path, std::time_t when) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(FileListLine, FieldsBlanksAndNumbers) {
  sFileInfo info = Parse(Line("./data/my file.ini", "20120703123456", " 12 ", "+34", "./data/my file.zip"));
  EXPECT_STREQ(info.szName, "./data/myfile.ini");
  EXPECT_STREQ(info.szTime, "20120703123456");
  EXPECT_EQ(info.nSize, 12);
  EXPECT_EQ(info.nZipSize, 34);
  EXPECT_STREQ(info.szArchive, "./data/myfile.zip");

  // An empty time reads as the separator byte, "x1" starts with no digit and gives 0, and
  // 99999999999 is above INT_MAX and is clamped to it.
  info = Parse(Line("./a", "", "x1", "99999999999", "./a.zip"));
  EXPECT_STREQ(info.szTime, "\x03");
  EXPECT_EQ(info.nSize, 0);
  EXPECT_EQ(info.nZipSize, INT_MAX);

  // The last line of a file may lack its line feed.
  const std::string last = "./b\x03" "20120703123456\x03" "1\x03" "2\x03./b.zip";
  EXPECT_STREQ(Parse(last).szArchive, "./b.zip");

  // The literal is split after each \x03 because a hex escape takes in all hex digits that follow
  // it; unsplit, the digits of the time would become part of the escape.
  const std::string too_few = "./c\x03" "20120703123456\x03" "1\n";
  EXPECT_FALSE(ReadFileInfo(too_few.data(), too_few.size(), info));
  // Before the failed call info still held the record of "./a", so the empty name shows that a
  // failed parse clears what was there.
  EXPECT_STREQ(info.szName, "");
  // 259 characters with the line feed fit; 260 do not.
  const std::string base = Line("./", "20120703123456", "1", "1", "./x.zip");
  // The base line is 30 bytes long: 2 + 14 + 1 + 1 + 7 for the fields, 4 separators and the line
  // feed. So 229 letters give 259 bytes here, and 230 give 260 below.
  const std::string fits = Line("./" + std::string(259 - base.size(), 'n'), "20120703123456", "1", "1", "./x.zip");
  ASSERT_EQ(fits.size(), 259u);
  Parse(fits);
  const std::string too_long = Line("./" + std::string(260 - base.size(), 'n'), "20120703123456", "1", "1", "./x.zip");
  EXPECT_FALSE(ReadFileInfo(too_long.data(), too_long.size(), info));
}

TEST(FileScanner, ListsEveryFileBelowInLocalTimeWithoutFollowingFolderLinks) {
  ScopedZone zone("Europe/Berlin");
  GameFolder game;
  fs::create_directories(game / "data/UI");
  WriteFile(game / "launcher", "12345");
  WriteFile(game / ".hidden", "");
  WriteFile(game / kFolderLockName, "4321\n");  // an update run's lock: no client file
  WriteFile(game / "data/UI/main.ini", "x");
  SetLastWrite(game / "data/UI/main.ini", 1341318896);  // 2012-07-03 12:34:56 UTC
  fs::create_directory(game / "elsewhere");
  WriteFile(game / "elsewhere/deep", "y");
  fs::create_directory_symlink(game / "elsewhere", game / "data/loop");
  // This link points back at the game folder, so a scan that followed folder links would come
  // round to it again and again. The link to "launcher" in the next line is one to a file, and
  // that one is listed.
  fs::create_directory_symlink(game.path(), game / "data/up");
  fs::create_symlink(game / "launcher", game / "data/launcher.lnk");

  cFileScanner scanner;
  ASSERT_TRUE(scanner.MakeListFile("filelist.local", "*.*"));
  FileInfoList list;
  // The count is needed beside the set of names below: a file listed twice would vanish in the
  // set, but would make 7 records here.
  ASSERT_EQ(scanner.ReadListFile("filelist.local", list), 6);
  std::set<std::string> names;
  for (const sFileInfo& info : list) {
    names.insert(info.szName);
    EXPECT_STREQ(info.szArchive, info.szName);
    EXPECT_EQ(info.nZipSize, 0);
  }
  // "filelist.local" is in its own list. Missing are the lock file and whatever could be reached
  // through data/loop or data/up, such as "./data/loop/deep".
  EXPECT_EQ(names, (std::set<std::string>{"./launcher", "./.hidden", "./data/UI/main.ini", "./elsewhere/deep",
                                          "./data/launcher.lnk", "./filelist.local"}));
  for (const sFileInfo& info : list) {
    if (std::strcmp(info.szName, "./data/UI/main.ini") == 0) {
      // Berlin's bias today, whatever the time of year the file was written.
      std::int32_t bias = 0;
      // The bias is in minutes and negative east of Greenwich. With -60 the file's 12:34:56 UTC
      // becomes 13:34:56, and with summer time in force it becomes 14:34:56. The July file
      // therefore shows 13:34:56 when the test runs in winter.
      ASSERT_TRUE(platform::timezone::current_bias(&bias));
      EXPECT_STREQ(info.szTime, bias == -60 ? "20120703133456" : "20120703143456");
      EXPECT_EQ(info.nSize, 1);
    }
    if (std::strcmp(info.szName, "./data/launcher.lnk") == 0) {
      // 5 is the length of "12345", the content of the linked file, not the size of the link
      // itself.
      EXPECT_EQ(info.nSize, 5);
    }
  }

  EXPECT_EQ(scanner.ReadListFile("missing.local", list), -1);
  EXPECT_FALSE(scanner.MakeListFile("nofolder/filelist.local", "*.*"));
}

// A name that would end a line or a field of the list forges another file's
// record; one with "\" is a path to the file layer (up and out of the folder,
// or round into itself). Neither is listed, nor scanned when a folder.
TEST(FileScanner, LeavesOutNamesTheListCannotCarry) {
  GameFolder game;
  ScopedUpdateLog log;
  WriteFile(game / "Quorvanel.bin", "old");
  // Written into a list as it stands, this path would end its line after "./x" and go on with a
  // whole record of "./Quorvanel.bin" dated 2099. Its slashes also split it into folders, so the
  // odd names belong to folders as well as to a file.
  WriteFile(game / ("x\n" + Line("./Quorvanel.bin", "20991231235959", "3", "0", "./Quorvanel.bin")), "");
  // This path needs no line break at its start: with "./" before it, it would itself read as a
  // record of "./y".
  WriteFile(game / Line("y", "20991231235959", "1", "0", "./y"), "");
  fs::create_directory(game / "..\\..");
  // With "\" taken as "/", this name is "../" plus the game folder's own name, which is the game
  // folder again.
  fs::create_directory(game / ("..\\" + game.path().filename().string()));
  WriteFile(game / "a\\b", "");

  cFileScanner scanner;
  ASSERT_TRUE(scanner.MakeListFile("filelist.local", "*.*"));
  FileInfoList list;
  scanner.ReadListFile("filelist.local", list);
  std::vector<std::string> names = Names(list);
  // The order in which a folder's entries are read is not fixed, so the names are sorted before
  // they are compared. Upper case sorts before lower case in ASCII, hence "Quorvanel.bin" first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"./Quorvanel.bin", "./filelist.local"}));
  // The names alone could not tell the real record of "Quorvanel.bin" from a forged one; the
  // forged time can.
  for (const sFileInfo& info : list) EXPECT_STRNE(info.szTime, "20991231235959");
  EXPECT_NE(
      log.Text().find("[ERROR] a name in [.] holds a line break, a field separator or \"\\\", not listed\n"),
      std::string::npos)
      << log.Text();
}

TEST(FileScanner, ReadingSkipsLinesTooLongOrMalformedWithALogLine) {
  GameFolder game;
  ScopedUpdateLog log;
  WriteFile(game / "filelist.local",
            Line("./a", "20120703123456", "1", "0", "./a") +
                Line("./" + std::string(300, 'l'), "20120703123456", "1", "0", "./l") + "garbage\n" +
                Line("./b", "20120703123456", "2", "0", "./b"));
  cFileScanner scanner;
  FileInfoList list;
  // The result is the number of records kept, not of lines read: 2 of the 4 lines. A skipped line
  // does not end the reading, as "./b" after the two bad lines shows.
  ASSERT_EQ(scanner.ReadListFile("filelist.local", list), 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"./a", "./b"}));
  const std::string text = log.Text();
  EXPECT_NE(text.find("[ERROR] filelist.local line 2: 260 characters or more, skipped\n"), std::string::npos) << text;
  // The number 3 also shows that the overlong line before it was counted as one line.
  EXPECT_NE(text.find("[ERROR] filelist.local line 3: not a file list line, skipped\n"), std::string::npos) << text;
}

// Texts handed out stay where they are and intact while later ones fill
// blocks, a text longer than a block included.
TEST(TextArena, TextsStayWhereTheyAreAcrossBlocks) {
  TextArena arena;
  std::vector<std::pair<const char*, std::string>> texts;
  // The lengths run from 1 character to a little over 200, with one of 100,000 in the middle.
  // Together they take about 400,000 bytes, and i % 200 keeps changing how much room is left at
  // the end of a block.
  for (int i = 0; i < 3000; ++i) {
    const std::string text =
        i == 1000 ? std::string(100000, 'L') : std::to_string(i) + std::string(i % 200, 'x');
    char* room = arena.Allocate(text.size() + 1);
    std::memcpy(room, text.c_str(), text.size() + 1);
    texts.emplace_back(room, text);
  }
  // Compared only after the last allocation, so a text that was moved, or overwritten by a later
  // one, shows up here. Comparing a const char* with a std::string compares contents and relies on
  // the NUL copied above.
  for (const auto& [room, text] : texts) ASSERT_EQ(room, text);
  arena.Clear();
  EXPECT_NE(arena.Allocate(1), nullptr);
}

// The compact list keeps of each record what the comparison needs, and finds
// the first record of a path whatever its ASCII case.
TEST(LocalList, KeepsPathSizeAndTimeAndFindsTheFirstRecordOfAPath) {
  GameFolder game;
  ScopedUpdateLog log;
  // Records 0 and 2 are one path in different letter case, with different sizes and times.
  // "201207" is a time cut short and "x" is none, to see how incomplete times come out.
  WriteFile(game / "filelist.local", Line("./Data/UI.ini", "20120703123456", "100", "0", "./Data/UI.ini") +
                                         Line("./b.dat", "201207", "-1", "0", "./b.dat") +
                                         Line("./data/ui.INI", "20130101000000", "7", "0", "./data/ui.INI") +
                                         Line("./a.dat", "x", "1", "0", "./a.dat"));
  cFileScanner scanner;
  FileInfoList records;
  LocalList list;
  ASSERT_EQ(scanner.ReadListFile("filelist.local", records), 4);
  ASSERT_EQ(scanner.ReadListFile("filelist.local", list), 4);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const LocalEntry entry = list[i];
    EXPECT_STREQ(entry.szName, records[i].szName);
    EXPECT_EQ(entry.nSize, records[i].nSize);
    const platform::clock::SystemTime time = ReadListTime(records[i].szTime);
    // The compact list holds the time already parsed, and it must equal what ReadListTime makes of
    // the full record's text. For "x" no field converts, so both are all zeros.
    EXPECT_EQ(std::memcmp(&entry.time, &time, sizeof time), 0) << records[i].szName;
  }
  EXPECT_EQ(list[0].time.year, 2012);
  EXPECT_EQ(list[0].time.second, 56);
  // "201207" gives four digits to the year and two to the month. No digit is left for the day, so
  // it and the fields after it stay 0.
  EXPECT_EQ(list[1].time.month, 7);
  EXPECT_EQ(list[1].time.day, 0);

  const LocalLookup lookup(list);
  // Index 2 must not come up, because record 0 has the same path and stands first. The path one
  // letter short and the one with a blank at its end show that a match needs the whole name, not a
  // common beginning.
  const struct {
    const char* path;
    std::size_t index;
  } cases[] = {{"./data/ui.ini", 0},
               {"./DATA/UI.INI", 0},
               {"./B.DAT", 1},
               {"./a.dat", 3},
               {"./data/ui.in", LocalLookup::kNone},
               {"./data/ui.ini ", LocalLookup::kNone},
               {"", LocalLookup::kNone},
               {"./c.dat", LocalLookup::kNone}};
  for (const auto& c : cases) EXPECT_EQ(lookup.Find(c.path), c.index) << c.path;

  list.clear();
  EXPECT_TRUE(list.empty());
  // A new lookup is built here because the one above was made from the list while it still had
  // records.
  EXPECT_EQ(LocalLookup(list).Find("./a.dat"), LocalLookup::kNone);
}

// The local side of the comparison is parsed from text, and none of these files is written to the
// game folder: the decision rests on the records. "dup.dat" is there twice, with sizes 7 and 8, to
// tell which record of a name counts.
class DownloadListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string locals[] = {
        Line("./data/ui.ini", "20120703123400", "100", "0", "./data/ui.ini"),
        Line("./same.dat", "20120703123400", "100", "0", "./same.dat"),
        Line("./bigger.dat", "20120703123400", "100", "0", "./bigger.dat"),
        Line("./older.dat", "20120703113400", "100", "0", "./older.dat"),
        Line("./dup.dat", "20120703123400", "7", "0", "./dup.dat"),
        Line("./DUP.dat", "20120703123400", "8", "0", "./DUP.dat"),
        Line("./only-local.dat", "20120703123400", "1", "0", "./only-local.dat"),
    };
    for (const std::string& line : locals) local_.push_back(Parse(line));
  }

  // Members are built in this order and destroyed in reverse, so the zone is set before the other
  // members exist and is put back after they are gone.
  ScopedZone zone{"Asia/Seoul"};  // local time is patch time
  GameFolder game;
  ScopedUpdateLog log;
  test_support::TestUpdate update;
  LocalList local_;
};

TEST_F(DownloadListTest, FetchesWhatIsMissingOrDifferentAndNothingOutside) {
  // The later records each break one rule while the rest of the line is good. "./ok.dat" has a
  // harmless name and is dropped for its archive path, and "./lock.dat" likewise for an archive
  // that would land on the lock file.
  WriteFile(game / "files.lst",
            Line("./Data/UI.ini", "20120703123456", "100", "10", "./data/ui.zip") +    // case, seconds: kept
                Line("./new.dat", "20120703123400", "5", "20", "./new.zip") +          // missing: fetched
                Line("./same.dat", "20120703123459", "100", "30", "./same.zip") +      // seconds only: kept
                Line("./bigger.dat", "20120703123400", "101", "40", "./bigger.zip") +  // one byte: fetched
                Line("./older.dat", "20120703123400", "100", "50", "./older.zip") +    // an hour: fetched
                Line("./dup.dat", "20120703123400", "7", "60", "./dup.zip") +          // first local record
                Line("./../escape.dat", "20120703123400", "1", "70", "./escape.zip") +
                Line("./ok.dat", "20120703123400", "1", "80", "./../escape.zip") +
                Line("./C:/x.dat", "20120703123400", "1", "90", "./x.zip") +
                Line("/etc/passwd", "20120703123400", "1", "100", "./p.zip") +
                Line("./" + std::string(300, 'l'), "20120703123400", "1", "110", "./l.zip") +
                Line("./data/..\\..\\x.dat", "20120703123400", "1", "120", "./x.zip") +
                // An update run's lock file is never fetched, nor written over by an archive.
                Line("./" + std::string(kFolderLockName), "20120703123400", "1", "130", "./lock.zip") +
                Line("./lock.dat", "20120703123400", "1", "140", "./" + std::string(kFolderLockName)));
  FileInfoList download;
  // BuildDownloadList sets the total to 0 once the list file is open, so -1 cannot be mistaken for
  // a result.
  int total = -1;
  ASSERT_TRUE(update.BuildDownloadList("files.lst", download, local_, total));
  // The list order is kept. "./dup.dat" is absent because its size of 7 equals that of the first
  // local record; compared with the second, of size 8, it would be fetched.
  EXPECT_EQ(Names(download), (std::vector<std::string>{"./new.dat", "./bigger.dat", "./older.dat"}));
  EXPECT_EQ(total, 20 + 40 + 50);
  EXPECT_NE(log.Text().find("[ERROR] files.lst line 11: not a file list line shorter than 260 characters, skipped\n"),
            std::string::npos)
      << log.Text();

  // The download loop's compact list gets the same entries.
  DownloadList compact;
  int compact_total = -1;
  ASSERT_TRUE(update.BuildDownloadList("files.lst", compact, local_, compact_total));
  EXPECT_EQ(compact_total, total);
  ASSERT_EQ(compact.size(), download.size());
  for (std::size_t i = 0; i < download.size(); ++i) {
    EXPECT_STREQ(compact[i].szName, download[i].szName);
    EXPECT_STREQ(compact[i].szArchive, download[i].szArchive);
    EXPECT_EQ(compact[i].nSize, download[i].nSize);
    EXPECT_EQ(compact[i].nZipSize, download[i].nZipSize);
  }

  // The index answers as the search from the start of the local list.
  for (const sFileInfo& server : download) EXPECT_TRUE(update.IsOutdated(server, local_)) << server.szName;
  // IsOutdated stops at the first local name that matches. Size 7 is that of "./dup.dat" and
  // counts as current; size 8 fits only the later "./DUP.dat", though its letter case is closer,
  // and counts as outdated.
  EXPECT_FALSE(update.IsOutdated(Parse(Line("./DUP.DAT", "20120703123400", "7", "1", "./d.zip")), local_));
  EXPECT_TRUE(update.IsOutdated(Parse(Line("./DUP.DAT", "20120703123400", "8", "1", "./d.zip")), local_));

  // A list that cannot be opened is reported before the download list is cleared or the total is
  // set.
  EXPECT_FALSE(update.BuildDownloadList("missing.lst", download, local_, total));
}

TEST(MakeFolders, CreatesTheFoldersOfAnArchivePathAndNothingElse) {
  GameFolder game;
  test_support::TestUpdate update;
  fs::create_directory(game / "data");
  // The path begins with "/" as in the callers' szArchive + 1. The empty component before that
  // slash is skipped, "a" and "a/b" are made, and "c.zip" has no slash after it and so is taken as
  // the file name.
  EXPECT_TRUE(update.MakeFolders("/a/b/c.zip"));
  EXPECT_TRUE(fs::is_directory(game / "a/b"));
  EXPECT_FALSE(fs::exists(game / "a/b/c.zip"));
  // Backslashes separate folders too, and the existing "data" serves for "Data", so no second
  // folder that differs only in case appears.
  EXPECT_TRUE(update.MakeFolders("/Data/New\\Deep\\f.zip"));
  EXPECT_TRUE(fs::is_directory(game / "data/New/Deep"));
  EXPECT_FALSE(fs::exists(game / "Data"));
  // MakeFolders returns true even when it stops at ".." or at a name with a colon, so only the
  // checks of the disk below show that nothing was made.
  EXPECT_TRUE(update.MakeFolders("/../up/f.zip"));
  EXPECT_TRUE(update.MakeFolders("/C:/up/f.zip"));
  EXPECT_FALSE(fs::exists(game.path().parent_path() / "up"));
  EXPECT_FALSE(fs::exists(game / "C:"));
  // The path is too long for the field reader, so MakeFolders gives up before the first folder and
  // still returns true.
  EXPECT_TRUE(update.MakeFolders(("/" + std::string(300, 'x') + "/f.zip").c_str()));
}

TEST(DeleteFolderFiles, DeletesTheFilesDirectlyInsideThenAnEmptyFolder) {
  GameFolder game;
  test_support::TestUpdate update;
  // DeleteFolderFiles builds its paths from m_szWorkDir and would fall back to "." if it were
  // empty.
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", game.path().c_str());
  fs::create_directories(game / "logs");
  WriteFile(game / "logs/a.log", "a");
  WriteFile(game / "logs/.b", "b");
  EXPECT_TRUE(update.DeleteFolderFiles("Logs"));
  EXPECT_FALSE(fs::exists(game / "logs"));

  fs::create_directories(game / "cache/sub");
  WriteFile(game / "cache/sub/kept", "k");
  WriteFile(game / "cache/gone", "g");
  WriteFile(game / "cache/readonly", "r");
  // Unlinking on POSIX asks for write permission on the folder, not on the file, so the file's
  // mode alone would not keep it; delete_file has to.
  fs::permissions(game / "cache/readonly", fs::perms::owner_read);
  EXPECT_TRUE(update.DeleteFolderFiles("cache"));
  EXPECT_FALSE(fs::exists(game / "cache/gone"));
  // The subfolder and the read-only file keep "cache" from being empty, so removing the folder
  // fails. That failure is ignored and the call above still returns true.
  EXPECT_TRUE(fs::exists(game / "cache/sub/kept"));
  EXPECT_TRUE(fs::exists(game / "cache/readonly"));

  EXPECT_TRUE(update.DeleteFolderFiles("missing"));
}

// Links in the game folder: a linked file or folder is removed itself, never
// what it points to; nothing behind a folder link that leads out is touched.
// A link between two folders of the game is followed.
TEST(DeleteList, RemovesLinksNotWhatTheyPointToAndNeverLeavesThroughOne) {
  GameFolder game;
  ScopedUpdateLog log;
  test_support::TestUpdate update;
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", game.path().c_str());
  // The outside folder is a neighbour whose path starts with the whole path of the game folder. A
  // bounds check that compared only the beginning of the text would take it for a folder inside.
  const fs::path outside = game.path().string() + ".pictures";
  fs::create_directories(outside / "album");
  WriteFile(outside / "a.png", "a");
  WriteFile(outside / "album/b.png", "b");
  fs::create_directory_symlink(outside, game / "shots");
  // A second link to the same folder: "shots" is named itself by the delete list and goes, while
  // "more" is only passed through by its entries and has to stay.
  fs::create_directory_symlink(outside, game / "more");
  fs::create_symlink(outside / "a.png", game / "a.lnk");
  fs::create_directories(game / "data/cache");
  WriteFile(game / "data/cache/old", "o");
  WriteFile(game / "data/x.dll", "x");
  fs::create_directory_symlink(game / "data", game / "alias");
  WriteFile(game / "dellist",
            "*shots\n"       // the link goes, the pictures stay
            "more/a.png\n"   // behind a link out
            "*MORE/album\n"  // the same, in another letter case
            "a.lnk\n"        // a linked file: the link goes
            "alias/x.dll\n"  // a link inside the game folder is followed
            "*alias/cache\n");
  ASSERT_TRUE(ApplyDeleteListFile("dellist", update));
  // symlink_status looks at the link itself; a plain fs::exists would follow it and answer for its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(game / "shots")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(game / "a.lnk")));
  EXPECT_EQ(ReadFile(outside / "a.png"), "a");
  EXPECT_EQ(ReadFile(outside / "album/b.png"), "b");
  EXPECT_TRUE(fs::is_symlink(game / "more"));
  EXPECT_FALSE(fs::exists(game / "data/x.dll"));
  // "old" was the one file in the folder, so the folder was empty after it and could be removed,
  // through the link "alias".
  EXPECT_FALSE(fs::exists(game / "data/cache"));
  const std::string text = log.Text();
  for (const char* entry : {"more/a.png", "MORE/album"}) {
    EXPECT_NE(text.find(std::string("[WARNING] dellist: ") + entry +
                        " lies behind a folder link that leads out of the game folder, not touched\n"),
              std::string::npos)
        << text;
  }
  // The outside folder is not below the game folder, so the test removes it itself.
  fs::remove_all(outside);
}

// A record whose file or archive lies behind a folder link that leads out of
// the game folder is never fetched.
TEST(DownloadListLinks, RecordsBehindALinkOutAreSkipped) {
  GameFolder game;
  ScopedUpdateLog log;
  test_support::TestUpdate update;
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", game.path().c_str());
  const fs::path outside = game.path().string() + ".elsewhere";
  fs::create_directory(outside);
  fs::create_directory_symlink(outside, game / "out");
  fs::create_directory(game / "real");
  fs::create_directory_symlink(game / "real", game / "in");
  // The first record has its file behind the outward link, the second its archive, spelled "Out"
  // against the folder's "out". The third goes through a link that stays inside the game folder
  // and is fetched.
  WriteFile(game / "files.lst", Line("./out/a.dat", "20120703123400", "1", "10", "./a.zip") +
                                    Line("./b.dat", "20120703123400", "1", "20", "./Out/b.zip") +
                                    Line("./in/c.dat", "20120703123400", "1", "30", "./in/c.zip") +
                                    Line("./d.dat", "20120703123400", "1", "40", "./d.zip"));
  // With no local records, each server record counts as missing. That matters because BuildList
  // looks at links only for records it would fetch.
  LocalList local;
  FileInfoList download;
  int total = -1;
  ASSERT_TRUE(update.BuildDownloadList("files.lst", download, local, total));
  std::vector<std::string> names;
  for (const sFileInfo& entry : download) names.push_back(entry.szName);
  EXPECT_EQ(names, (std::vector<std::string>{"./in/c.dat", "./d.dat"}));
  // 30 + 40: the sizes of skipped records are not added, since the link check comes before the
  // sum.
  EXPECT_EQ(total, 70);
  EXPECT_NE(
      log.Text().find("files.lst: ./out/a.dat lies behind a folder link that leads out of the game folder"),
      std::string::npos)
      << log.Text();
  fs::remove_all(outside);
}

TEST(DeleteList, AppliesShortLinesInsideTheFolderOnly) {
  GameFolder game;
  test_support::TestUpdate update;
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", game.path().c_str());
  fs::create_directories(game / "data");
  fs::create_directories(game / "logs");
  WriteFile(game / "logs/old.log", "");
  const std::string name31 = "data/" + std::string(26, 'a');  // 31 + line feed = 32
  const std::string name32 = "data/" + std::string(27, 'b');  // 32 + line feed = 33
  for (const std::string& name : {name31, name32, std::string("data/Old.DLL"), std::string("data/keep")}) {
    WriteFile(game / name, "x");
  }
  // A real file next to the game folder gives the entries that point outside something to hit, so
  // its survival below means they were refused.
  WriteFile(game.path().parent_path() / "outside.dll", "x");
  // A line counts with its line feed and may have 32 characters, so name31 is deleted and name32
  // is not. "*" and "*." name no subfolder, and "*../data" would leave the folder; all three are
  // passed over. The line of 300 letters does not fit the read buffer and is skipped, and the
  // reading goes on after it.
  WriteFile(game / "dellist", name31 + "\n" + name32 + "\n" + "DATA/old.dll\r\n" + "../outside.dll\n" + "/" +
                                  (game.path().parent_path() / "outside.dll").string() + "\n" +
                                  "C:/outside.dll\n" + "*logs\n" + "*\n" + "*.\n" + "*../data\n" +
                                  std::string(300, 'z') + "\n" + "data/keep");  // no line feed: "data/kee"
  ASSERT_TRUE(ApplyDeleteListFile("dellist", update));
  EXPECT_FALSE(fs::exists(game / name31));
  EXPECT_TRUE(fs::exists(game / name32));
  // The entry was "DATA/old.dll" ended by CR LF, so neither the letter case nor the carriage
  // return may keep it from finding the file.
  EXPECT_FALSE(fs::exists(game / "data/Old.DLL"));
  EXPECT_TRUE(fs::exists(game.path().parent_path() / "outside.dll"));
  EXPECT_FALSE(fs::exists(game / "logs"));
  EXPECT_TRUE(fs::exists(game / "dellist"));  // "*" alone never empties the launcher's folder
  // The last character of a line is cut off unseen, so the unended last line asks for "data/kee",
  // which does not exist.
  EXPECT_TRUE(fs::exists(game / "data/keep"));
  fs::remove(game.path().parent_path() / "outside.dll");
  EXPECT_FALSE(ApplyDeleteListFile("missing", update));
}
