// The UTF-8 rules every program shares: which texts are well-formed, what
// the conversions make of those that are not, and where a text is cut.
#include "platform/utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace utf8 = platform::utf8;

namespace {

std::string Printable(std::string_view text) { return testing::PrintToString(std::string(text)); }

// Each text as checked and as converted to UTF-16 (one U+FFFD per maximal
// invalid subpart), and back: a valid text comes back as it was.
TEST(Utf8, ChecksAndConvertsByTheWellFormedTable) {
  struct Case {
    std::string_view text;
    bool valid;
    std::u16string_view utf16;
  };
  const Case cases[] = {
      // valid, at the edges of each length and around the surrogates
      {"", true, u""},
      {"plain ASCII", true, u"plain ASCII"},
      {{"a\0b", 3}, true, {u"a\0b", 3}},
      {"\x7F\xC2\x80\xDF\xBF", true, u"\x7F\x80\x7FF"},
      {"\xE0\xA0\x80\xEF\xBF\xBF", true, u"\x800\xFFFF"},
      {"\xED\x9F\xBF\xEE\x80\x80", true, u"\xD7FF\xE000"},  // next to the surrogates
      {"\xC3\xA9t\xC3\xA9 \xED\x95\x9C\xEA\xB5\xAD", true, u"\xE9t\xE9 \xD55C\xAD6D"},
      {"\xF0\x90\x80\x80", true, u"\xD800\xDC00"},  // U+10000
      {"\xF0\x9F\x98\x80", true, u"\xD83D\xDE00"},  // U+1F600
      {"\xF4\x8F\xBF\xBF", true, u"\xDBFF\xDFFF"},  // U+10FFFF
      // overlong forms
      {"\xC0\xAF", false, u"\xFFFD\xFFFD"},  // "/" in two bytes
      {"a\xC0\x80z", false, u"a\xFFFD\xFFFDz"},
      {"\xC1\xBF", false, u"\xFFFD\xFFFD"},
      {"\xE0\x80\xAF", false, u"\xFFFD\xFFFD\xFFFD"},
      {"\xE0\x9F\xBF", false, u"\xFFFD\xFFFD\xFFFD"},
      {"\xF0\x8F\xBF\xBF", false, u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      // surrogates, alone and as a pair written one by one
      {"\xED\xA0\x80", false, u"\xFFFD\xFFFD\xFFFD"},
      {"\xED\xBF\xBF", false, u"\xFFFD\xFFFD\xFFFD"},
      {"\xED\xA0\xBD\xED\xB8\x80", false, u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      // above U+10FFFF, and bytes that begin nothing
      {"\xF4\x90\x80\x80", false, u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF5\x80\x80\x80", false, u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF8\x88\x80\x80\x80", false, u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xFF", false, u"\xFFFD"},
      {"\x80", false, u"\xFFFD"},        // a lone continuation byte
      {"caf\xE9", false, u"caf\xFFFD"},  // Latin-1
      // cut short, at the end and inside the text: one U+FFFD for the part
      {"\xC3", false, u"\xFFFD"},
      {"1.0\xE2\x82", false, u"1.0\xFFFD"},
      {"\xF0\x9F\x98", false, u"\xFFFD"},
      {"\xF0\x9F\x98z", false, u"\xFFFDz"},
      {"\xC3\x28", false, u"\xFFFD("},  // a continuation byte missing
      {"\xE2\x82\xE2\x82\xAC", false, u"\xFFFD\x20AC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::IsValid(c.text), c.valid) << Printable(c.text);
    EXPECT_EQ(utf8::ToUtf16(c.text), c.utf16) << Printable(c.text);
    const std::string back = utf8::FromUtf16(utf8::ToUtf16(c.text));
    EXPECT_TRUE(utf8::IsValid(back)) << Printable(c.text);
    if (c.valid) {
      EXPECT_EQ(back, c.text);
    }
  }
}

TEST(Utf8, DecodesOneCharacterWithItsLength) {
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82";
  const utf8::Sequence expected[] = {
      {U'a', 1, true}, {0xE9, 2, true}, {0x1F600, 4, true}, {utf8::kReplacement, 2, false}};
  std::size_t at = 0;
  for (const utf8::Sequence& e : expected) {
    const utf8::Sequence got = utf8::Decode(text, at);
    EXPECT_EQ(got.code_point, e.code_point) << at;
    EXPECT_EQ(got.length, e.length) << at;
    EXPECT_EQ(got.valid, e.valid) << at;
    at += got.length;
  }
  EXPECT_EQ(utf8::Decode(text, at).length, 0u);  // past the end
  EXPECT_FALSE(utf8::Decode(text, 2).valid);     // inside a character
}

TEST(Utf8, EncodesOnlyScalarValues) {
  struct Case {
    char32_t code_point;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x00, {"\0", 1}},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},  // a surrogate
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    std::string out = "<";
    utf8::Append(out, c.code_point);
    EXPECT_EQ(out.substr(1), c.bytes) << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

// UTF-16 as a registry store may hold it: unpaired surrogates become U+FFFD.
TEST(Utf8, ReplacesUnpairedSurrogatesFromUtf16) {
  struct Case {
    std::u16string_view units;
    std::string_view text;
  };
  const Case cases[] = {
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"a\xD800z", "a\xEF\xBF\xBDz"},                // high alone
      {u"\xDC00", "\xEF\xBF\xBD"},                    // low alone
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the pair the wrong way round
      {u"\xD83D", "\xEF\xBF\xBD"},                    // high at the end
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::FromUtf16(c.units), c.text) << Printable(c.text);
}

TEST(Utf8, CutsWithoutSplittingACharacter) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::size_t length;
  };
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 3, 3},
      {"abc", 0, 0},
      {"ab\xC3\xA9", 3, 2},         // a two-byte letter left out whole
      {"ab\xC3\xA9z", 4, 4},        // ends right after it
      {"\xF0\x9F\x98\x80z", 3, 0},  // four bytes, three fit
      {"a\xF0\x9F\x98\x80", 4, 1},
      {"a\xED\x95\x9C", 2, 1},
      {"ab\xC3\xA9\x80z", 4, 4},  // a stray continuation byte may be cut
      {"ab\xED\xA0\x80z", 4, 4},  // a surrogate is no character
      {"ab\xC3\xC3\xA9", 3, 3},   // a cut sequence before the letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::CutLength(c.text, c.limit), c.length) << Printable(c.text) << " at " << c.limit;
  }
}

}  // namespace
