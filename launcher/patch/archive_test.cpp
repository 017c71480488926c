// Extraction of real archives written with minizip's writer, from their
// files and from memory alike.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/patch/file_scanner.h"
#include "launcher/patch/folder_lock.h"
#include "launcher/patch/patch_files_test_support.h"
#include "platform/files/disk_space.h"
#include "tests/support/update_object/test_update.h"
#include "tests/support/wait_until/wait_until.h"
#include "tests/support/zip_bomb/zip_bomb.h"

namespace fs = std::filesystem;
using namespace patch_files_test;

namespace {

struct Entry {
  std::string name;
  std::string data;
  tm_zip time{56, 34, 12, 3, 6, 2012};  // 2012-07-03 12:34:56 (months from 0)
  int method = Z_DEFLATED;
};

void WriteZip(const fs::path& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    info.tmz_date = e.time;
    ASSERT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// An entry whose stored sizes and CRC are given, over raw deflate data.
void WriteRawZip(const fs::path& path, const std::string& name, const std::string& data, uLong stated_size,
                 uLong crc) {
  std::string deflated(compressBound(data.size()) + 16, '\0');
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(deflated.data());
  z.avail_out = static_cast<uInt>(deflated.size());
  deflate(&z, Z_FINISH);
  deflated.resize(z.total_out);
  deflateEnd(&z);

  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  zip_fileinfo info{};
  info.tmz_date = tm_zip{56, 34, 12, 3, 6, 2012};
  ASSERT_EQ(zipOpenNewFileInZip2(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 1),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, deflated.data(), static_cast<unsigned>(deflated.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZipRaw(zip, stated_size, crc), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

uLong Crc(const std::string& data) {
  return crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
}

std::time_t LastWrite(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

enum class Source { kFile, kMemory };

class UnzipTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override { std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", game.path().c_str()); }

  // UnzipArchive of ARCHIVE, from its file or from its bytes in memory (read
  // from where the test wrote them; none when there is no such file).
  bool Unzip(const char* archive, UnpackSize size = kFileListUnpackSize) {
    if (GetParam() == Source::kFile) return update.UnzipArchive(archive, size);
    const std::string relative = std::string(archive).substr(2);
    const std::string path = platform::files::resolve(std::string(update.m_szWorkDir) + "/" + relative);
    const std::string bytes = fs::is_regular_file(path) ? ReadFile(path) : "";
    return update.UnzipArchive(archive, bytes, size);
  }

  ScopedZone zone{"Asia/Seoul"};
  GameFolder game;
  ScopedUpdateLog log;
  test_support::TestUpdate update;
};

}  // namespace

TEST_P(UnzipTest, WritesEntriesNextToTheArchiveWithTheirTimeInLocalTime) {
  fs::create_directories(game / "data/ui");
  WriteZip(game / "data/ui/main.zip", {{"main.ini", "[main]\nwidth=800\n"}, {"main.bmp", std::string(30000, 'b')}});
  ASSERT_TRUE(Unzip("./data/ui/main.zip"));
  EXPECT_EQ(ReadFile(game / "data/ui/main.ini"), "[main]\nwidth=800\n");
  EXPECT_EQ(fs::file_size(game / "data/ui/main.bmp"), 30000u);
  // 12:34:56 patch time is 12:34:00 in Seoul: 03:34:00 UTC.
  EXPECT_EQ(LastWrite(game / "data/ui/main.ini"), 1341286440);
  EXPECT_EQ(LastWrite(game / "data/ui/main.bmp"), 1341286440);
  EXPECT_EQ(log.Text(), "E E ");
}

// Its entries go to the game folder, where the folder's update lock is never
// replaced.
TEST_P(UnzipTest, TheServerListArchiveIsNamedWithTwoSlashes) {
  WriteFile(game / kFolderLockName, "4242");
  WriteZip(game / "files.lst.zip", {{"files.lst",
                                     "./a\x03"
                                     "20120703123400\x03"
                                     "1\x03"
                                     "1\x03./a.zip\n"},
                                    {kFolderLockName, "1"}});
  ASSERT_TRUE(Unzip("//files.lst.zip"));
  EXPECT_TRUE(fs::exists(game / "files.lst"));
  EXPECT_EQ(ReadFile(game / kFolderLockName), "4242");
}

TEST_P(UnzipTest, ReplacesAReadOnlyFileWhateverTheLetterCaseOfItsName) {
  fs::create_directory(game / "data");
  WriteFile(game / "data/ui.ini", "old");
  fs::permissions(game / "data/ui.ini", fs::perms::owner_read | fs::perms::group_read);
  WriteZip(game / "data/ui.zip", {{"UI.ini", "new"}});
  ASSERT_TRUE(Unzip("./Data/UI.zip"));
  EXPECT_EQ(ReadFile(game / "data/ui.ini"), "new");
  EXPECT_FALSE(fs::exists(game / "Data"));
  EXPECT_FALSE(fs::exists(game / "data/UI.ini"));
  EXPECT_NE(fs::status(game / "data/ui.ini").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_P(UnzipTest, EntriesThatLeaveTheFolderAreNotWritten) {
  fs::create_directory(game / "data");
  WriteZip(game / "data/bad.zip", {{"../x", "1"}, {"/tmp/abs", "2"}, {"C:x", "3"}, {"sub/../../y", "4"},
                                   {"..\\z", "5"}, {"ok", "6"}});
  ASSERT_TRUE(Unzip("./data/bad.zip"));
  EXPECT_FALSE(fs::exists(game / "x"));
  EXPECT_FALSE(fs::exists(game / "y"));
  EXPECT_FALSE(fs::exists(game / "z"));
  EXPECT_FALSE(fs::exists(game / "data/C:x"));
  EXPECT_FALSE(fs::exists("/tmp/abs"));
  EXPECT_EQ(ReadFile(game / "data/ok"), "6");
  // Refused like a file that cannot be created: only the file-time error shows.
  const std::string refused = "SetFileTime Error(9)";
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += refused;
  EXPECT_EQ(log.Text(), expected + "E ");
}

// A file is written beside its target and renamed over it: what shares the
// old file (a hard link outside) keeps the old bytes, a running program is
// replaced, and a target that cannot be replaced fails the archive.
TEST_P(UnzipTest, AFileIsReplacedWholeOrTheArchiveFails) {
  fs::create_directory(game / "data");
  const fs::path backup = game.path().string() + ".backup";
  fs::create_directory(backup);
  WriteFile(game / "data/kept", "old");
  fs::create_hard_link(game / "data/kept", backup / "kept");
  fs::permissions(game / "data/kept", fs::perms::owner_all | fs::perms::group_exec);
  WriteZip(game / "data/a.zip", {{"missing/file", "x"}, {"kept", "new"}});
  ASSERT_TRUE(Unzip("./data/a.zip"));
  EXPECT_EQ(ReadFile(game / "data/kept"), "new");
  EXPECT_EQ(ReadFile(backup / "kept"), "old");
  EXPECT_EQ(fs::status(game / "data/kept").permissions(), fs::perms::owner_all | fs::perms::group_exec);
  // A sub-folder the archive names but that does not exist: not written.
  EXPECT_FALSE(fs::exists(game / "data/missing"));
  EXPECT_EQ(log.Text(), "SetFileTime Error(9)E ");
  fs::remove_all(backup);

  // A folder where the file should go.
  fs::create_directory(game / "data/kept.dir");
  WriteZip(game / "data/b.zip", {{"kept.dir", "x"}});
  EXPECT_FALSE(Unzip("./data/b.zip"));
  EXPECT_TRUE(fs::is_directory(game / "data/kept.dir"));
  EXPECT_TRUE(log.Text().ends_with("CreateFile Error(21)/UnzipCurrentFile")) << log.Text();

  // A running program (writing into it would fail with ETXTBSY).
  fs::copy_file("/bin/sleep", game / "data/prog");
  const std::string old_program = ReadFile(game / "data/prog");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl((game / "data/prog").c_str(), "prog", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == game / "data/prog";
      },
      std::chrono::seconds(20)));
  WriteZip(game / "data/c.zip", {{"prog", "new program"}});
  EXPECT_TRUE(Unzip("./data/c.zip")) << log.Text();
  EXPECT_EQ(ReadFile(game / "data/prog"), "new program");
  EXPECT_EQ(::kill(pid, 0), 0);  // still running, on its old image
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  // An entry that fails its check leaves the old file as it was.
  WriteFile(game / "data/d.bin", "old");
  const std::string data(50000, 'q');
  WriteRawZip(game / "data/d.zip", "d.bin", data, data.size(), Crc(data) ^ 1);
  EXPECT_FALSE(Unzip("./data/d.zip"));
  EXPECT_EQ(ReadFile(game / "data/d.bin"), "old");

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(game / "data")) {
    if (entry.path().extension() == ".unpacking") left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A sub-folder named in an entry may be a link: followed when it stays in
// the game folder, refused like a "../" entry when it leads out.
TEST_P(UnzipTest, EntriesThroughALinkOutOfTheFolderAreNotWritten) {
  const fs::path outside = game.path().string() + ".outside";
  fs::create_directory(outside);
  fs::create_directories(game / "data/real");
  fs::create_directory_symlink(outside, game / "data/out");
  fs::create_directory_symlink(game / "data/real", game / "data/in");
  WriteFile(outside / "x", "outside");
  WriteZip(game / "data/a.zip", {{"out/x", "new"}, {"OUT/y", "new"}, {"in/x", "inside"}});
  EXPECT_TRUE(Unzip("./data/a.zip"));
  EXPECT_EQ(ReadFile(outside / "x"), "outside");
  EXPECT_FALSE(fs::exists(outside / "y"));
  EXPECT_EQ(ReadFile(game / "data/real/x"), "inside");
  EXPECT_EQ(log.Text(), "SetFileTime Error(9)SetFileTime Error(9)E ");

  // The archive's own folder behind such a link: nothing is unpacked.
  WriteZip(outside / "b.zip", {{"z", "new"}});
  EXPECT_FALSE(Unzip("./data/out/b.zip"));
  EXPECT_FALSE(fs::exists(outside / "z"));
  fs::remove_all(outside);
}

TEST_P(UnzipTest, DamagedArchivesFailAndLeaveNoPartialFile) {
  fs::create_directory(game / "data");
  const std::string data(50000, 'q');
  WriteZip(game / "data/whole.zip", {{"a.bin", data}});
  const std::string whole = ReadFile(game / "data/whole.zip");

  // Cut in the middle: the directory at the end is gone.
  WriteFile(game / "data/cut.zip", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(Unzip("./data/cut.zip"));
  EXPECT_EQ(log.Text(), "/unzOpen");
  EXPECT_FALSE(Unzip("./data/nothing.zip"));
  EXPECT_EQ(log.Text(), "/unzOpen/unzOpen");

  // A stored entry with one byte changed: the CRC error shows when it closes.
  WriteZip(game / "data/crc.zip", {{"b.bin", std::string(20000, 'r'), {56, 34, 12, 3, 6, 2012}, 0}});
  std::string crc = ReadFile(game / "data/crc.zip");
  crc[30 + 5 + 100] ^= 0x01;  // inside the data after the local header
  WriteFile(game / "data/crc.zip", crc);
  EXPECT_FALSE(Unzip("./data/crc.zip"));
  EXPECT_FALSE(fs::exists(game / "data/b.bin"));
  EXPECT_NE(log.Text().find("-105/UnzipCurrentFile"), std::string::npos) << log.Text();

  // A deflate stream that ends before the stored size: no read error at all.
  WriteRawZip(game / "data/short.zip", "c.bin", data, data.size() + 10, Crc(data));
  EXPECT_FALSE(Unzip("./data/short.zip"));
  EXPECT_FALSE(fs::exists(game / "data/c.bin"));
  EXPECT_NE(log.Text().find("Size Error(50000/50010)/UnzipCurrentFile"), std::string::npos) << log.Text();

  // A deflate stream with a wrong CRC.
  WriteRawZip(game / "data/badcrc.zip", "d.bin", data, data.size(), Crc(data) ^ 1);
  EXPECT_FALSE(Unzip("./data/badcrc.zip"));
  EXPECT_FALSE(fs::exists(game / "data/d.bin"));
}

// The listed file's entry unpacks to the listed size; the other entries,
// however many, only to the free space of the disk; entries that are not
// written count nothing. Without a listed file (the server file list) the
// archive as a whole is bounded.
TEST_P(UnzipTest, AnArchiveUnpacksOnlyToTheSizeItIsAllowed) {
  fs::create_directory(game / "data");
  WriteZip(game / "data/a.zip", {{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(2000, 'b')}});
  WriteZip(game / "data/unsafe.zip",
           {{"../a.bin", std::string(9000, 'x')}, {"A.BIN", std::string(3000, 'a')}});
  struct Row {
    const char* archive;
    UnpackSize size;
    bool ok;
    std::string log;
  };
  const Row rows[] = {
      {"./data/a.zip", {3000, true, "./data/a.bin"}, true, "E E "},
      {"./data/a.zip", {3000, true, "./Data/A.bin"}, true, "E E "},
      {"./data/a.zip", {2000, true, "./data/b.bin"}, true, "E E "},
      {"./data/a.zip", {2999, true, "./data/a.bin"}, false, "/Unpacked Size(3000 > 2999)"},
      {"./data/a.zip", {3001, true, "./data/a.bin"}, false, "/Unpacked Size(3000 != 3001)"},
      {"./data/a.zip", {-1, true, "./data/a.bin"}, false, "/Unpacked Size(3000 > -1)"},
      {"./data/a.zip", {3001, false, "./data/a.bin"}, true, "E E "},
      {"./data/a.zip", {2999, false, "./data/a.bin"}, false, "/Unpacked Size(3000 > 2999)"},
      // The listed file is not in the archive: every entry is another one.
      {"./data/a.zip", {1, true, "./data/c.bin"}, true, "E E "},
      {"./data/a.zip", {1, true, "./other/a.bin"}, true, "E E "},
      // An entry that leaves the folder is skipped and counts nothing.
      {"./data/unsafe.zip", {3000, true, "./data/a.bin"}, true, "SetFileTime Error(9)E "},
      // Without a listed file.
      {"./data/a.zip", {5000, true}, true, "E E "},
      {"./data/a.zip", {4999, true}, false, "/Unpacked Size(5000 > 4999)"},
      {"./data/a.zip", {5001, true}, false, "/Unpacked Size(5000 != 5001)"},
      {"./data/a.zip", {-1, true}, false, "/Unpacked Size(3000 > -1)"},
      {"./data/a.zip", {5000, false}, true, "E E "},
      {"./data/a.zip", {2999, false}, false, "/Unpacked Size(3000 > 2999)"},
      {"./data/unsafe.zip", {3000, true}, true, "SetFileTime Error(9)E "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.archive) + " " + (row.size.file ? row.size.file : "-") + " " +
                 std::to_string(row.size.bytes) + (row.size.exact ? " exactly" : " at most"));
    const std::size_t before = log.Text().size();
    EXPECT_EQ(Unzip(row.archive, row.size), row.ok);
    EXPECT_EQ(log.Text().substr(before), row.log);
    // A refused archive writes nothing: the old file stays.
    EXPECT_EQ(ReadFile(game / "data/a.bin"), row.ok ? std::string(3000, 'a') : "old");
    WriteFile(game / "data/a.bin", "old");
    fs::remove(game / "data/b.bin");
  }
  EXPECT_FALSE(fs::exists(game / "a.bin"));
}

// Bombs fail before anything is written: one deflated entry, many entries
// over the same deflated data, and the same with zip64 sizes (which this
// minizip reads as 0xFFFFFFFF bytes).
TEST_P(UnzipTest, BombsFailBeforeTheirFirstByteIsWritten) {
  fs::create_directory(game / "data");
  // Small forms unpack whole: they are valid archives.
  WriteFile(game / "data/plain.zip", test_support::DeflateBomb("plain.bin", 1 << 20));
  WriteFile(game / "data/over.zip", test_support::OverlappingBomb(4, 1 << 20, /*zip64=*/false));
  ASSERT_TRUE(Unzip("./data/plain.zip", {1 << 20, true})) << log.Text();
  ASSERT_TRUE(Unzip("./data/over.zip", {4 << 20, true})) << log.Text();
  EXPECT_EQ(fs::file_size(game / "data/plain.bin"), 1u << 20);
  EXPECT_EQ(fs::file_size(game / "data/b003"), 1u << 20);
  fs::remove_all(game / "data");
  fs::create_directory(game / "data");

  // 1 GiB from about 1 MiB, and 16 GiB from about 100 KiB.
  const std::string plain = test_support::DeflateBomb("plain.bin", std::size_t{1} << 30);
  const std::string overlapping = test_support::OverlappingBomb(256, std::size_t{64} << 20, false);
  EXPECT_LT(plain.size(), 2u << 20);
  EXPECT_LT(overlapping.size(), 200u << 10);
  WriteFile(game / "data/plain.zip", plain);
  WriteFile(game / "data/over.zip", overlapping);
  WriteFile(game / "data/over64.zip", test_support::OverlappingBomb(256, std::size_t{64} << 20, true));
  const std::size_t before = log.Text().size();
  EXPECT_FALSE(Unzip("./data/plain.zip", {3000, true}));
  EXPECT_FALSE(Unzip("./data/over.zip", {3000, true}));
  EXPECT_FALSE(Unzip("./data/over64.zip", {3000, true}));
  EXPECT_FALSE(Unzip("./data/over.zip", kFileListUnpackSize));
  EXPECT_EQ(log.Text().substr(before),
            "/Unpacked Size(1073741824 > 3000)/Unpacked Size(67108864 > 3000)"
            "/Unpacked Size(4294967295 > 3000)/Unpacked Size(335544320 > 268435456)");

  // The listed file first, at its listed size, and the bomb in the entries
  // after it: those are held against the free space of the disk.
  const std::uint64_t free = *platform::files::free_bytes((game / "data").string());
  const unsigned long long entry_size = 0xFFFFFFFFull;  // each zip64 entry as this minizip reads it
  if (free / entry_size < 250) {                        // the 255 after the first exceed it
    const std::size_t mark = log.Text().size();
    EXPECT_FALSE(Unzip("./data/over64.zip", {static_cast<std::int64_t>(entry_size), true, "./data/b000"}));
    // The free space is read at the unpacking (other programs write meanwhile).
    unsigned long long others = 0;
    unsigned long long bound = 0;
    ASSERT_EQ(std::sscanf(log.Text().c_str() + mark, "/Unpacked Size(%llu > %llu)", &others, &bound), 2)
        << log.Text().substr(mark);
    EXPECT_EQ(others % entry_size, 0u);
    EXPECT_GT(others, bound);
    EXPECT_LE(others - entry_size, bound);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(game / "data")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"over.zip", "over64.zip", "plain.zip"}));
}

TEST_P(UnzipTest, ArchivePathsThatLeaveTheFolderAreNotOpened) {
  fs::create_directory(game / "inner");
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", (game / "inner").c_str());
  WriteZip(game / "outer.zip", {{"e", "x"}});
  EXPECT_FALSE(Unzip("//../outer.zip"));
  EXPECT_FALSE(fs::exists(game / "e"));
  EXPECT_EQ(log.Text(), "/unzOpen");
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, UnzipTest, ::testing::Values(Source::kFile, Source::kMemory),
                         [](const ::testing::TestParamInfo<Source>& each) {
                           return each.param == Source::kFile ? "File" : "Memory";
                         });

TEST(UnpackThenScan, AnUnpackedFileIsCurrentAtTheNextStartInAnyZone) {
  const std::string zones[] = {"Asia/Seoul", "UTC", "America/New_York", DaylightZone(true), DaylightZone(false)};
  for (const std::string& name : zones) {
    SCOPED_TRACE(name);
    ScopedZone zone(name);
    GameFolder game;
    test_support::TestUpdate update;
    std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", game.path().c_str());
    fs::create_directory(game / "data");
    WriteZip(game / "data/ui.zip", {{"ui.ini", "12345"}});
    ASSERT_TRUE(update.UnzipArchive("./data/ui.zip"));
    fs::remove(game / "data/ui.zip");
    WriteFile(game / "files.lst",
              "./Data/UI.ini\x03"
              "20120703123456\x03"
              "5\x03"
              "99\x03./data/ui.zip\n");

    cFileScanner scanner;
    ASSERT_TRUE(scanner.MakeListFile("filelist.local", "*.*"));
    LocalList local;
    ASSERT_GT(scanner.ReadListFile("filelist.local", local), 0);
    FileInfoList download;
    int total = 0;
    ASSERT_TRUE(update.BuildDownloadList("files.lst", download, local, total));
    EXPECT_TRUE(download.empty());
  }
}
