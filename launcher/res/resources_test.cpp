/*
 * Checks the embedded resources through the same lookups the launcher uses. Small header readers
 * take the picture sizes from the raw PNG, JPEG and GIF bytes, and the lookup test compares
 * addresses to see which variant was chosen. Further tests search the HTML pages for their texts
 * and the files they load, and run UserLanguage under different locale variables. The expected
 * values repeat the resource ids, picture sizes and page texts, so a change to those needs a
 * change here.
 */
#include "launcher/res/resources.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scoped_env/scoped_env.h"

namespace res = launcher::res;

namespace {

// A view of the same bytes without a copy. The length comes from the span, so the NUL placed after
// each embedded file is not part of it.
std::string_view Text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Compares addresses, not contents: equal means the very same embedded file. Table entries that
// share one symbol, such as the two icon entries, count as the same, and so do two empty results.
bool Same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.data() == b.data() && a.size() == b.size();
}

// The caller makes sure that four bytes exist from AT on. The top byte is widened to unsigned
// before the shift, since a value of 0x80 or more would not fit an int after moving 24 bits.
// Example: 00 00 02 14 gives 2 * 256 + 20 = 532.
std::uint32_t BigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// The default of 0 x 0 doubles as the answer for bytes that cannot be read, so a missing resource
// fails a size comparison instead of crashing the test.
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The size a PNG's header gives, or 0 x 0 when the bytes are no PNG.
Size PngSize(std::span<const std::uint8_t> png) {
  static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  // The length is tested first because the later steps read up to byte 23: 8 bytes of signature, 4
  // of chunk length, "IHDR" at 12, the width at 16 and the height at 20.
  if (png.size() < 24 || Text(png.first(8)) != kSignature || Text(png.subspan(12, 4)) != "IHDR") return {};
  return {static_cast<int>(BigEndian32(png, 16)), static_cast<int>(BigEndian32(png, 20))};
}

// The size of a JPEG's first frame header, or 0 x 0.
Size JpegSize(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::size_t at = 2;
  // The furthest byte read in a round is at + 8, which this bound keeps inside the data. A segment
  // that does not start with 0xFF also ends the walk.
  while (at + 9 < jpeg.size() && jpeg[at] == 0xFF) {
    const int marker = jpeg[at + 1];
    const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
    if (marker >= 0xC0 && marker <= 0xC3) {
      // Behind the marker and the length comes one byte of sample precision, then the height and
      // only then the width, hence the swapped offsets.
      return {(jpeg[at + 7] << 8) | jpeg[at + 8], (jpeg[at + 5] << 8) | jpeg[at + 6]};
    }
    // The stored length counts its own two bytes but not the two of the marker. A segment at 2
    // with length 16 is followed by the next one at 20.
    at += 2 + length;
  }
  return {};
}

TEST(LauncherResources, PicturesHaveTheSizesTheWindowPaintsThem) {
  EXPECT_EQ(JpegSize(res::Find("JPG", IDR_BACKGROUND_JPG)), (Size{532, 558}));
  EXPECT_EQ(PngSize(res::Find("BITMAP", IDB_TOTAL_SEGMENT)), (Size{6, 11}));
  EXPECT_EQ(PngSize(res::Find("BITMAP", IDB_FILE_SEGMENT)), (Size{6, 7}));
  for (int language : {kLangEnglish, kLangKorean}) {
    // Relies on the button ids running without a gap from 226 to 237, with the larger GAME START
    // pictures last, from 235 on.
    for (int number = IDB_EXIT_PRESSED; number <= IDB_START_HOVER; ++number) {
      const Size expected = number >= IDB_START_PRESSED ? Size{118, 61} : Size{113, 27};
      EXPECT_EQ(PngSize(res::Find("BITMAP", number, language)), expected) << number << " in " << language;
    }
  }
  EXPECT_NE(PngSize(res::Find("ICON", IDI_LAUNCHER)), Size{});
  auto gif = res::Find("HTML", "SPLASHBG.GIF", kLangKorean);
  // Fatal on purpose, as the lines below index up to byte 9. Unlike PNG and JPEG, GIF stores its
  // width and height with the low byte first.
  ASSERT_GE(gif.size(), 10u);
  EXPECT_EQ(Text(gif.first(3)), "GIF");
  EXPECT_EQ((Size{gif[6] | (gif[7] << 8), gif[8] | (gif[9] << 8)}), (Size{30, 34}));
}

// Compares contents, so a picture embedded twice under different names would be noticed. Each
// English picture is compared only with the one numbered just before it; the first is left out
// because 225 is a bar segment.
TEST(LauncherResources, ButtonPicturesDifferByLanguageAndState) {
  for (int number = IDB_EXIT_PRESSED; number <= IDB_START_HOVER; ++number) {
    auto english = res::Find("BITMAP", number, kLangEnglish);
    auto korean = res::Find("BITMAP", number, kLangKorean);
    EXPECT_NE(Text(english), Text(korean)) << number;
    if (number > IDB_EXIT_PRESSED) {
      EXPECT_NE(Text(english), Text(res::Find("BITMAP", number - 1, kLangEnglish))) << number;
    }
  }
}

TEST(LauncherResources, LookupTakesTheLanguageThenNeutralThenEnglishThenAny) {
  auto exit_en = res::Find("BITMAP", IDB_EXIT_NORMAL, kLangEnglish);
  auto exit_ko = res::Find("BITMAP", IDB_EXIT_NORMAL, kLangKorean);
  auto background = res::Find("JPG", IDR_BACKGROUND_JPG, kLangNeutral);
  auto icon = res::Find("ICON", IDI_LAUNCHER, kLangKorean);
  auto error_en = res::Find("HTML", "D3DINITERR.HTM", kLangEnglish);
  auto error_ko = res::Find("HTML", "D3DINITERR.HTM", kLangKorean);
  auto splash = res::Find("HTML", "SPLASHBG.GIF", kLangKorean);
  auto notice_en = res::Find("HTML", "NOTICEERR.HTM", kLangEnglish);
  auto notice_ko = res::Find("HTML", "NOTICEERR.HTM", kLangKorean);
  auto tahoma = res::Find("HTML", "TAHOMA.TTF", kLangNeutral);
  auto tahoma_bold = res::Find("HTML", "TAHOMABD.TTF", kLangNeutral);
  // Without this check two failed lookups would both be empty, and Same would call them equal.
  for (auto found : {exit_en, exit_ko, background, icon, error_en, error_ko, splash, notice_en, notice_ko, tahoma,
                     tahoma_bold}) {
    ASSERT_FALSE(found.empty());
  }
  EXPECT_NE(exit_en.data(), exit_ko.data());

  struct Case {
    const char* what;
    std::span<const std::uint8_t> found, expected;
  };
  // Follows the ranks in Best: exact language 0, neutral 1, English 2, anything else 3. A Japanese
  // button finds English at 2 and Korean at 3, so English wins. For an English icon both entries
  // rank 3, and the earlier one in the table stays because only a lower rank replaces it.
  const Case cases[] = {
      {"type in other case", res::Find("bitmap", IDB_EXIT_NORMAL, kLangKorean), exit_ko},
      {"no Japanese button: English", res::Find("BITMAP", IDB_EXIT_NORMAL, kLangJapanese), exit_en},
      {"neutral background for Korean", res::Find("Jpg", IDR_BACKGROUND_JPG, kLangKorean), background},
      {"icon for English: the Korean one", res::Find("ICON", IDI_LAUNCHER, kLangEnglish), icon},
      {"icon in Chinese", res::Find("ICON", IDI_LAUNCHER, kLangChineseSimplified), icon},
      {"name in other case", res::Find("html", "d3dInitErr.htm", kLangKorean), error_ko},
      {"Traditional Chinese page is English", res::Find("HTML", "D3DINITERR.HTM", kLangChineseTraditional),
       error_en},
      {"Japanese page is English", res::Find("HTML", "D3DINITERR.HTM", kLangJapanese), error_en},
      {"Simplified Chinese: English", res::Find("HTML", "D3DINITERR.HTM", kLangChineseSimplified), error_en},
      {"splash picture for English users", res::Find("HTML", "SplashBG.gif", kLangEnglish), splash},
      {"notice page, Korean", res::Find("HTML", "noticeerr.htm", kLangKorean), notice_ko},
      {"notice page, Japanese: English", res::Find("HTML", "NOTICEERR.HTM", kLangJapanese), notice_en},
      {"font for Korean", res::Find("HTML", "tahoma.ttf", kLangKorean), tahoma},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(c.found, c.expected)) << c.what;

  // The fallback covers the language alone; a wrong type, number or name gives an empty span.
  // Named entries carry the number 0, so the lookup by number also demands an empty name. Names
  // must match in full, with no missing extension or extra dot.
  const std::span<const std::uint8_t> unknown[] = {
      res::Find("BITMAP", 999, kLangEnglish),
      res::Find("BITMAP", IDR_BACKGROUND_JPG, kLangEnglish),  // a number of another type
      res::Find("PNG", IDB_EXIT_NORMAL, kLangEnglish),
      res::Find("HTML", 0, kLangEnglish),                       // named resources have no number
      res::Find("HTML", "NOPE.HTM", kLangEnglish),
      res::Find("HTML", "D3DINITERR.HTM.", kLangEnglish),
      res::Find("HTML", "D3DINITERR", kLangEnglish),
      res::Find("HTML", "", kLangEnglish),
      res::Find("JPG", "D3DINITERR.HTM", kLangEnglish),
      res::Find("", IDR_BACKGROUND_JPG, kLangEnglish),
  };
  for (auto found : unknown) EXPECT_TRUE(found.empty());
}

TEST(LauncherResources, PagesHoldTheirTextsAndLoadTheirFilesRelatively) {
  const std::string_view english = Text(res::Find("HTML", "D3DINITERR.HTM", kLangEnglish));
  const std::string_view korean = Text(res::Find("HTML", "D3DINITERR.HTM", kLangKorean));
  EXPECT_NE(english.find("Game cannot be operated due to D3D initialization failur."), english.npos);
  EXPECT_NE(english.find("<font color=\"#FFFFFF\">the homepage</font>."), english.npos);
  EXPECT_NE(korean.find("D3D초기화에 실패하여 게임을 실행할 수 없습니다."), korean.npos);
  EXPECT_NE(korean.find("target=\"_blank\">홈페이지</a>를 참조하세요."), korean.npos);
  EXPECT_EQ(korean.find("@QUORVANEL"), korean.npos) << "the build fills in the home page";
  // Both pages in both languages must name their picture and fonts by bare file name, since those
  // are the names Find knows. "SplashBG.gif" differs from the table's spelling only in letter
  // case, which the lookup ignores. The closing tag shows that the page was embedded to its end.
  for (const char* name : {"D3DINITERR.HTM", "NOTICEERR.HTM"}) {
    for (int language : {kLangEnglish, kLangKorean}) {
      const std::string_view page = Text(res::Find("HTML", name, language));
      EXPECT_NE(page.find("background=\"SplashBG.gif\""), page.npos) << name;
      EXPECT_NE(page.find("url(\"TAHOMA.TTF\")"), page.npos) << name;
      EXPECT_NE(page.find("url(\"TAHOMABD.TTF\")"), page.npos) << name;
      EXPECT_NE(page.find("</html>"), page.npos) << name;
    }
  }
}

// The fields stand in the order in which the variables take precedence. Null and "" are different
// cases: one unsets the variable, the other sets it to an empty text.
struct LanguageCase {
  const char* language;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG; null: unset
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  int expected;
};

class UserLanguageTest : public testing::TestWithParam<LanguageCase> {};

// Keeps null apart from text, because building a std::string from a null pointer is undefined.
std::optional<std::string> Value(const char* v) {
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Sets or unsets all four variables in every case, so the locale of the machine running the test
// cannot decide the result.
TEST_P(UserLanguageTest, FollowsTheLocaleVariables) {
  const LanguageCase& c = GetParam();
  test_support::ScopedEnv language("LANGUAGE", Value(c.language));
  test_support::ScopedEnv lc_all("LC_ALL", Value(c.lc_all));
  test_support::ScopedEnv lc_messages("LC_MESSAGES", Value(c.lc_messages));
  test_support::ScopedEnv lang("LANG", Value(c.lang));
  EXPECT_EQ(res::UserLanguage(), c.expected);
}

// "fr:ko_KR" skips French and cuts the second name to "ko", which gives Korean. "fr" alone hides
// the Korean LANG, and GLib's closing "C" entry then decides for English. An empty LANGUAGE counts
// as unset, so LANG is used. "kok" must not match "ko", which holds because whole language parts
// are compared.
INSTANTIATE_TEST_SUITE_P(
    Locales, UserLanguageTest,
    testing::Values(LanguageCase{nullptr, nullptr, nullptr, nullptr, kLangEnglish},
                    LanguageCase{nullptr, nullptr, nullptr, "ko_KR.UTF-8", kLangKorean},
                    LanguageCase{nullptr, nullptr, nullptr, "ko", kLangKorean},
                    LanguageCase{nullptr, nullptr, nullptr, "en_US.UTF-8", kLangEnglish},
                    LanguageCase{nullptr, nullptr, nullptr, "C", kLangEnglish},
                    LanguageCase{nullptr, nullptr, nullptr, "C.UTF-8", kLangEnglish},
                    LanguageCase{nullptr, nullptr, nullptr, "de_DE.UTF-8", kLangEnglish},
                    LanguageCase{nullptr, nullptr, nullptr, "kok_IN.UTF-8", kLangEnglish},  // Konkani
                    LanguageCase{nullptr, "ko_KR.UTF-8", nullptr, "en_US.UTF-8", kLangKorean},
                    LanguageCase{nullptr, "en_GB.UTF-8", nullptr, "ko_KR.UTF-8", kLangEnglish},
                    LanguageCase{nullptr, nullptr, "ko_KR.UTF-8", "en_US.UTF-8", kLangKorean},
                    LanguageCase{"ko:en", nullptr, nullptr, "en_US.UTF-8", kLangKorean},
                    LanguageCase{"en:ko", nullptr, nullptr, "ko_KR.UTF-8", kLangEnglish},
                    LanguageCase{"fr:ko_KR", nullptr, nullptr, "fr_FR.UTF-8", kLangKorean},
                    LanguageCase{"fr", nullptr, nullptr, "ko_KR.UTF-8", kLangEnglish},
                    LanguageCase{"", nullptr, nullptr, "ko_KR.UTF-8", kLangKorean}));

}  // namespace
