// The manifest's text: what is written, that it reads back, and the rules
// the parser holds text from a patch server to.
#include "launcher/patch/manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// A SHA-256 is 32 bytes, so 64 hex digits. Two different digests make a mix-up between the lines
// visible. Both must stay above kExampleText, which is built from them: globals of one source file
// are initialized in the order they are defined.
const std::string kA(64, 'a');
const std::string kB = "b" + std::string(63, '0');

// The values sit on edges the format allows: a blank inside the version, an archive of 0 bytes,
// and a file of 2147483647 bytes, the largest size below 2 GiB. File list and channel stay empty,
// so the text is of version 1.
Manifest Example() {
  Manifest m;
  m.version = "1.0.5 beta";
  m.serial = 1717000000;
  m.expires = 1719792000;  // 2024-07-01
  m.dellist_size = 21;
  ParseSha256Hex(kA, m.dellist_sha256);
  Sha256Digest b{};
  ParseSha256Hex(kB, b);
  m.archives = {{"./filelist.zip", 300, b}, {"./data/ui/Main.ini.zip", 0, b}};
  m.files = {{"./data/ui/Main.ini", 2147483647, m.dellist_sha256}};
  return m;
}

// Has to match Example() byte for byte. Other tests cut it at fixed places: the first line is 21
// bytes, the version, serial and expires lines are 19, 18 and 29, so the dellist line begins at
// byte 87. A change to one of the first four lines moves these offsets.
const std::string kExampleText =
    "quorvanel-manifest 1\n"
    "version 1.0.5 beta\n"
    "serial 1717000000\n"
    "expires 2024-07-01T00:00:00Z\n"
    "dellist 21 " + kA + "\n"
    "archive 300 " + kB + " ./filelist.zip\n"
    "archive 0 " + kB + " ./data/ui/Main.ini.zip\n"
    "file 2147483647 " + kA + " ./data/ui/Main.ini\n";

// Order counts: equal entries in another order are not the same, as the text keeps the order of
// the lists.
bool SameEntries(const std::vector<ManifestEntry>& a, const std::vector<ManifestEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].sha256 != b[i].sha256) return false;
  }
  return true;
}

TEST(Manifest, WritesTheFormatAndReadsItBack) {
  const Manifest example = Example();
  // Stops here when the text is wrong, since reading kExampleText back would then say nothing
  // about what the writer produces.
  ASSERT_EQ(ManifestText(example), kExampleText);
  Manifest parsed;
  std::string error;
  ASSERT_TRUE(ParseManifest(kExampleText, parsed, error)) << error;
  EXPECT_EQ(parsed.version, example.version);
  EXPECT_EQ(parsed.serial, example.serial);
  EXPECT_EQ(parsed.expires, example.expires);
  EXPECT_EQ(parsed.dellist_size, example.dellist_size);
  EXPECT_EQ(parsed.dellist_sha256, example.dellist_sha256);
  EXPECT_TRUE(SameEntries(parsed.archives, example.archives));
  EXPECT_TRUE(SameEntries(parsed.files, example.files));

  // No entries at all, and the largest values.
  Manifest bare = example;
  bare.archives.clear();
  bare.files.clear();
  bare.serial = kMaxManifestSerial;
  // 259 bytes is the longest version taken; the table of refusals below has the one of 260.
  bare.version = std::string(259, 'v');
  // Reads into the manifest that still holds the entries of the first parse, so the empty file
  // list expected below also shows that a parse replaces old content.
  ASSERT_TRUE(ParseManifest(ManifestText(bare), parsed, error)) << error;
  EXPECT_EQ(parsed.serial, kMaxManifestSerial);
  EXPECT_EQ(parsed.version, bare.version);
  EXPECT_TRUE(parsed.files.empty());
}

// A tree built for a channel names its file list and channel (version 2);
// one built without names its file list only; the text of a manifest
// written before trees named either still reads, as of no channel.
TEST(Manifest, NamesTheTreeItBelongsTo) {
  struct Case {
    std::string file_list, channel;
    std::string first_line, tree_lines;
  };
  for (const Case& c :
       {Case{"filelist", "beta-2.x_Y", "quorvanel-manifest 2\n", "filelist filelist\nchannel beta-2.x_Y\n"},
        Case{"list.v2", "", "quorvanel-manifest 2\n", "filelist list.v2\n"},
        Case{"", "", "quorvanel-manifest 1\n", ""}}) {
    SCOPED_TRACE(c.tree_lines);
    Manifest example = Example();
    example.file_list = c.file_list;
    example.channel = c.channel;
    const std::string text = ManifestText(example);
    // Bytes 21 to 86 are the version, serial and expires lines, and byte 87 starts the dellist
    // line. The tree lines are expected between the two, and the rest of the text is unchanged.
    EXPECT_EQ(text, c.first_line + kExampleText.substr(21, 66) + c.tree_lines + kExampleText.substr(87));
    Manifest parsed;
    std::string error;
    ASSERT_TRUE(ParseManifest(text, parsed, error)) << error;
    EXPECT_EQ(parsed.file_list, c.file_list);
    EXPECT_EQ(parsed.channel, c.channel);
    EXPECT_TRUE(SameEntries(parsed.files, example.files));
  }
}

TEST(Manifest, TimesAreUtcCalendarTimes) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // The rows try the leap year rule. 2000 divides by 400 and has a 29 February; 2100 divides by
  // 100 only, so the second after 4107542399, the end of 28 February, is already 1 March. The last
  // row is the final second that a year of four digits can write.
  for (const Case& c : {Case{0, "1970-01-01T00:00:00Z"}, Case{951782400, "2000-02-29T00:00:00Z"},
                        Case{4107542399, "2100-02-28T23:59:59Z"}, Case{4107542400, "2100-03-01T00:00:00Z"},
                        Case{253402300799, "9999-12-31T23:59:59Z"}}) {
    EXPECT_EQ(ManifestTime(c.seconds), c.text);
    Manifest m = Example();
    m.expires = c.seconds;
    Manifest parsed;
    std::string error;
    ASSERT_TRUE(ParseManifest(ManifestText(m), parsed, error)) << c.text << ": " << error;
    EXPECT_EQ(parsed.expires, c.seconds) << c.text;
  }
}

// Each case changes one piece of the example text; the parser must refuse
// it at the right line.
TEST(Manifest, RefusesEverythingOutsideTheFormat) {
  // The first occurrence of "from" in the text is replaced by "to". The error is only the
  // beginning of the message expected, so a row need not repeat its whole wording.
  struct Case {
    std::string from, to;
    std::string error;
  };
  // The last line of the example. Rows repeat it, add a line after it or cut its line feed, so it
  // has to stay equal to the end of kExampleText.
  const std::string file_line = "file 2147483647 " + kA + " ./data/ui/Main.ini\n";
  const std::vector<Case> cases = {
      {"quorvanel-manifest 1", "quorvanel-manifest 3", "line 1: not a manifest of version 1 or 2"},
      {"quorvanel-manifest 1", "quorvanel-manifest 2", "line 5: expected \"filelist ...\""},
      {"expires 2024-07-01T00:00:00Z\n", "expires 2024-07-01T00:00:00Z\nchannel beta\n",
       "line 5: expected \"dellist ...\""},
      {"version 1.0.5 beta\n", "", "line 2: expected \"version ...\""},
      {"version 1.0.5 beta", "version  1.0.5", "line 2: version begins or ends with a blank"},
      {"version 1.0.5 beta", "version 1.0\x01", "line 2: version holds a control character"},
      {"version 1.0.5 beta", "version " + std::string(260, 'v'), "line 2: version is empty or 260"},
      {"version 1.0.5 beta", "version " + std::string(400, 'v'), "line 2: line is too long"},
      {"version 1.0.5 beta", "version", "line 2: expected \"version ...\""},
      {"serial 1717000000", "serial 0", "line 3: serial is not a number"},
      {"serial 1717000000", "serial 01717000000", "line 3: serial is not a number"},
      {"serial 1717000000", "serial 9223372036854775808", "line 3: serial is not a number"},
      {"serial 1717000000", "serial -1", "line 3: serial is not a number"},
      {"serial 1717000000", "serial 17e9", "line 3: serial is not a number"},
      {"expires 2024-07-01T00:00:00Z", "expires 2023-02-29T00:00:00Z", "line 4: expires is not a time"},
      {"expires 2024-07-01T00:00:00Z", "expires 1969-12-31T23:59:59Z", "line 4: expires is not a time"},
      {"expires 2024-07-01T00:00:00Z", "expires 2024-13-01T00:00:00Z", "line 4: expires is not a time"},
      {"expires 2024-07-01T00:00:00Z", "expires 2024-07-01T24:00:00Z", "line 4: expires is not a time"},
      {"expires 2024-07-01T00:00:00Z", "expires 2024-07-01T00:00:00", "line 4: expires is not a time"},
      {"expires 2024-07-01T00:00:00Z", "expires 2024-07-01 00:00:00Z", "line 4: expires is not a time"},
      {"expires 2024-07-01T00:00:00Z", "expires 1719792000", "line 4: expires is not a time"},
      {"dellist 21 ", "dellist 21  ", "line 5: SHA-256 is not"},
      {"dellist 21 ", "dellist ", "line 5: dellist needs a size"},
      {"dellist 21 " + kA, "dellist 21 " + kA.substr(1), "line 5: SHA-256 is not"},
      {"archive 300 ", "archive 0300 ", "line 6: size is not a number below 2 GiB"},
      {"file 2147483647", "file 2147483648", "line 8: size is not a number below 2 GiB"},
      {"archive 300 " + kB, "archive 300 " + std::string(63, '0') + "B", "line 6: SHA-256 is not"},
      {"archive 300 " + kB, "archive 300\t" + kB, "line 6: needs a size"},
      {" ./filelist.zip", "  ./filelist.zip", "line 6: path does not begin"},
      {" ./filelist.zip", " filelist.zip", "line 6: path does not begin"},
      {" ./filelist.zip", " ./", "line 6: path does not begin"},
      {" ./filelist.zip", " .//filelist.zip", "line 6: path has an empty"},
      {" ./filelist.zip", " ./data/../../x.zip", "line 6: path has an empty"},
      {" ./filelist.zip", " ./data/./x.zip", "line 6: path has an empty"},
      {" ./filelist.zip", " ./data/", "line 6: path has an empty"},
      {" ./filelist.zip", " ./file list.zip", "line 6: path holds a blank"},
      {" ./filelist.zip", " ./data\\x.zip", "line 6: path holds a blank"},
      {" ./filelist.zip", " ./C:x.zip", "line 6: path holds a blank"},
      {" ./filelist.zip", " ./" + std::string(258, 'x'), "line 6: path is 260 bytes or longer"},
      {" ./filelist.zip", " ./data/ui/main.INI.zip", "line 7: a second entry for ./data/ui/Main.ini.zip"},
      {file_line, file_line + file_line, "line 9: a second entry for ./data/ui/Main.ini"},
      {file_line, file_line + "archive 1 " + kA + " ./x.zip\n", "line 9: archive line after the file lines"},
      {file_line, file_line + "fil 1 " + kA + " ./x\n", "line 9: not an archive or file line"},
      {file_line, file_line + "\n", "line 9: not an archive or file line"},
      {file_line, file_line.substr(0, file_line.size() - 1), "line 8: the last line has no line feed"},
      {"serial 1717000000\n", "serial 1717000000\r\n", "line 3: line holds a carriage return"},
      {"beta", std::string("be\0a", 4), "line 2: line holds a carriage return or a NUL"},
      {kExampleText, "", "line 1: the manifest ends early"},
      {"dellist 21 " + kA + "\n" + "archive 300 " + kB + " ./filelist.zip\n" + "archive 0 " + kB +
           " ./data/ui/Main.ini.zip\n" + file_line,
       "", "line 5: the manifest ends early"},
  };
  for (const Case& c : cases) {
    std::string text = kExampleText;
    const std::size_t at = text.find(c.from);
    // Guards the table: when the example text changes and a row no longer finds its piece, the
    // test names that piece, where replace would throw for a position past the end.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    Manifest parsed;
    std::string error;
    EXPECT_FALSE(ParseManifest(text, parsed, error)) << c.error;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << text;
  }

  // The lines that name the tree, in a manifest of version 2.
  const std::string tree_lines = "filelist filelist\nchannel beta-2\n";
  // Starts at byte 20, the line feed of the first line, because the new first line is given
  // without one. 67 bytes from there end at byte 87, just before the dellist line.
  const std::string named =
      "quorvanel-manifest 2" + kExampleText.substr(20, 67) + tree_lines + kExampleText.substr(87);
  // Confirms the offsets before the rows rely on them: the tree lines begin at byte 87 and the
  // dellist line follows at once.
  ASSERT_EQ(named.substr(87, tree_lines.size() + 8), tree_lines + "dellist ");
  const std::vector<Case> tree_cases = {
      {"filelist filelist\n", "", "line 5: expected \"filelist ...\""},
      {"filelist filelist", "filelist ", "line 5: expected \"filelist ...\""},
      {"filelist filelist", "filelist ./filelist", "line 5: file list name begins with '.'"},
      {"filelist filelist", "filelist patch/filelist", "line 5: file list name may hold only letters"},
      {"filelist filelist", "filelist " + std::string(256, 'f'), "line 5: file list name is empty or longer"},
      {"filelist filelist\n", "filelist filelist\nfilelist other\n", "line 6: expected \"dellist ...\""},
      {"channel beta-2", "channel beta 2", "line 6: channel may hold only letters"},
      {"channel beta-2", "channel ", "line 6: expected \"channel ...\""},
      {"channel beta-2", "channel .beta", "line 6: channel begins with '.'"},
      {"channel beta-2", "channel " + std::string(65, 'c'), "line 6: channel is empty or longer than 64"},
      {"channel beta-2\n", "channel beta-2\nchannel beta-3\n", "line 7: expected \"dellist ...\""},
      {"channel beta-2\n", "dellist 21 " + kA + "\nchannel beta-2\n", "line 7: not an archive or file"},
  };
  for (const Case& c : tree_cases) {
    std::string text = named;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    Manifest parsed;
    std::string error;
    EXPECT_FALSE(ParseManifest(text, parsed, error)) << c.error;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << text;
  }

  // Bounded before anything is read.
  std::string huge = kExampleText;
  while (huge.size() <= kMaxManifestSize) huge += file_line;
  Manifest parsed;
  std::string error;
  EXPECT_FALSE(ParseManifest(huge, parsed, error));
  EXPECT_EQ(error, "the manifest is larger than 64 MiB");
}

TEST(Manifest, LookupIgnoresTheLetterCaseOfAsciiLetters) {
  const Manifest m = Example();
  const ManifestLookup archives(m.archives);
  // Stops the test on a null result, which the next line would dereference.
  ASSERT_NE(archives.Find("./DATA/ui/main.ini.zip"), nullptr);
  EXPECT_EQ(archives.Find("./DATA/ui/main.ini.zip")->path, "./data/ui/Main.ini.zip");
  // This is the path of a file, and also the beginning of an archive's path. Neither makes it an
  // archive: the whole path has to match.
  EXPECT_EQ(archives.Find("./data/ui/Main.ini"), nullptr);
  EXPECT_EQ(ManifestLookup(m.files).Find("./data/ui/main.ini")->size, 2147483647u);
}

}  // namespace

// Paths chosen so that their hashes all fall on one slot of the table: the
// lookup sorts them instead, and answers the same.
TEST(Manifest, LookupAndRepeatsHoldWhenTheHashesPileUp) {
  // Also the answer expected from FirstRepeat below while no path repeats: the number of entries,
  // one past the last index.
  constexpr std::size_t kEntries = 200;  // a table of 512 slots
  std::vector<ManifestEntry> entries;
  for (int i = 0; entries.size() < kEntries; ++i) {
    const std::string path = "./data/f" + std::to_string(i) + ".dat";
    // The mask 511 keeps the low nine bits of the hash, the slot in a table of 512, and only paths
    // on slot 7 are taken. With an even spread that is one path in 512, so about 100,000 names are
    // tried to find 200. The count i goes in as the size.
    if ((FoldedPathHash()(path) & 511) == 7) entries.push_back({path, static_cast<std::uint32_t>(i), {}});
  }
  const ManifestLookup lookup(entries);
  EXPECT_EQ(lookup.FirstRepeat(), kEntries);
  for (const ManifestEntry& entry : entries) {
    std::string upper = entry.path;
    // The cast to unsigned char comes first because toupper is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Compares addresses, not contents: the lookup hands out the entry in the caller's own vector.
    // The vector must therefore stay as it is while a lookup on it is in use.
    EXPECT_EQ(lookup.Find(upper), &entry);
  }
  EXPECT_EQ(lookup.Find("./data/f.dat"), nullptr);

  // A repeat in another letter case, and a later one: the first is found.
  entries.push_back({"./DATA/F" + entries[150].path.substr(8), 1, {}});
  // The entry added before this one joins "./DATA/F" to what follows the 8 bytes of "./data/f" in
  // entry 150, so index 200 repeats 150 and index 201 repeats 3.
  entries.push_back({entries[3].path, 2, {}});
  // A new lookup is needed here, as adding entries can move the vector's storage and leave the old
  // lookup with dead addresses.
  const ManifestLookup repeated(entries);
  // Index 200 is expected, the earliest entry that repeats one before it, although the entry at
  // 201 repeats one that stands nearer the start.
  EXPECT_EQ(repeated.FirstRepeat(), kEntries);
  EXPECT_EQ(repeated.Find(entries[3].path), &entries[3]);
}
