// The text the drawn page takes from the launcher's pages.
#include "launcher/ui/browser/drawn_page.h"

#include <gtest/gtest.h>

#include "launcher/res/resources.h"

namespace launcher::browser {
namespace {

using Lines = std::vector<std::string>;

// Finds the page in a fixed language, so the results do not depend on the user's settings. The
// returned view copies nothing and has no terminating NUL, so its size is what bounds the text.
std::string_view Page(std::string_view name, int language) {
  const std::span<const std::uint8_t> bytes = launcher::res::Find("HTML", name, language);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(DrawnPageTest, ReadsTheErrorPageInBothLanguages) {
  const PageText english = ReadPageText(Page("D3DINITERR.HTM", kLangEnglish));
  EXPECT_EQ(english.title, "ERROR! ERROR!");
  EXPECT_EQ(english.message, "Game cannot be operated due to D3D initialization failur.");
  // Two breaks in a row after the message make the first entry empty, so the visible text starts
  // at index 1.
  EXPECT_EQ(english.lines, (Lines{"", "*Please check!", "- If Direct X is installed",
                                  "-If the most updated graphic card's driver is installed", "",
                                  "**For more detail infos, please refer to the homepage."}));

  const PageText korean = ReadPageText(Page("D3DINITERR.HTM", kLangKorean));
  EXPECT_EQ(korean.title, "에러! 에러!");
  EXPECT_EQ(korean.message, "D3D초기화에 실패하여 게임을 실행할 수 없습니다.");
  EXPECT_EQ(korean.lines, (Lines{"", "* 확인해보세요!", "- 다이렉트 엑스가 설치되어 있는지",
                                 "- 그래픽 카드의 드라이버는 최신버전으로 깔려 있는지", "",
                                 "** 자세한 사항은 홈페이지를 참조하세요."}));

  // The home page's link: underlined and opened when clicked.
  ASSERT_EQ(korean.links.size(), 1u);
  // The assertion on the size comes first because indexing an empty vector would be undefined.
  // Offsets count UTF-8 bytes, not characters: the link follows 23 bytes of text and its four
  // syllables take three bytes each, so it runs from 23 to 35.
  const PageLink& home = korean.links[0];
  EXPECT_EQ(home.line, 5u);
  EXPECT_EQ(korean.lines[5].substr(home.begin, home.end - home.begin), "홈페이지");
  EXPECT_EQ(home.href, QUORVANEL_HOME_PAGE_URL);
  EXPECT_TRUE(english.links.empty());

  // The notice page has the same shape.
  const PageText notice = ReadPageText(Page("NOTICEERR.HTM", kLangEnglish));
  // Only presence is checked here, so the wording of the notice may change without breaking the
  // test.
  EXPECT_FALSE(notice.title.empty());
  EXPECT_FALSE(notice.message.empty());
  EXPECT_FALSE(notice.lines.empty());
}

TEST(DrawnPageTest, FoldsSpacesDecodesEntitiesAndKnowsLineBreakSpellings) {
  const PageText text = ReadPageText(
      "<body><table><tbody><tr><TD class=x>\n  A &amp; B <BR/>  <b>x&lt;y</b>\n z<br />one&nbsp;two<br>"
      "<br>&unknown; &#39;q&#39; <font>end</font></TD></tr></table></body>");
  EXPECT_EQ(text.title, "A & B");
  // The newline and blank between the bold text and "z" fold into one blank, while those next to a
  // break vanish.
  EXPECT_EQ(text.message, "x<y z");
  EXPECT_EQ(text.lines, (Lines{"one two", "", "&unknown; 'q' end"}));
  // Links of the lines, web addresses only; their text stays.
  const PageText links = ReadPageText(
      "<td>T<br>M<br>go <a href=\"http://a.example/\">there</a> or <A target=x HREF='https://b.example/x'>"
      "  here </a>.<br><a href=\"file:///etc/passwd\">file</a> <a href=javascript:x>js</a> <a "
      "name=n>n</a><br>"
      "<a href=\"http://c.example/\">open");
  EXPECT_EQ(links.lines, (Lines{"go there or here .", "file js n", "open"}));
  // Offsets refer to the folded text: "go " puts the first link at 3 to 8, and " or " puts the
  // second at 12. That one ends at 17 because the blank before its closing tag belongs to it. The
  // last link is never closed and ends with its text.
  EXPECT_EQ(links.links, (std::vector<PageLink>{{0, 3, 8, "http://a.example/"},
                                                {0, 12, 17, "https://b.example/x"},
                                                {2, 0, 4, "http://c.example/"}}));
  // No table: the body's text.
  EXPECT_EQ(ReadPageText("<html><body>T<br>M</body></html>").message, "M");
}

}  // namespace
}  // namespace launcher::browser
