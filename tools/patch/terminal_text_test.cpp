// TerminalSafe and the UTF-8 check beneath it: what of a server's text
// reaches the terminal.
#include "tools/patch/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf8/utf8.h"

namespace {

TEST(TerminalSafe, ControlCharactersAndBrokenUtf8BecomeQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
    bool utf8;
  } cases[] = {
      {"'/data/ui.ini' Decompressing File", "'/data/ui.ini' Decompressing File", true},
      {"\x1b]0;owned\x07name", "?]0;owned?name", true},  // retitles the window
      {"\x1b[2J\x1b[Hname", "?[2J?[Hname", true},        // clears the screen
      {"a\rb\tc\nd\x7f", "a?b?c?d?", true},
      {"\xc2\x9b\x32J", "?2J", true},       // C1 CSI ("\x32" is "2"), well-formed UTF-8
      {"\x9b\x32J", "?2J", false},          // C1 CSI as a raw byte
      {"caf\xe9", "caf?", false},           // Latin-1
      {"\xc0\xaf", "??", false},            // overlong
      {"\xed\xa0\x80", "???", false},       // a surrogate
      {"\xf4\x90\x80\x80", "????", false},  // past U+10FFFF
      {"1.0\xc3", "1.0?", false},           // cut short
      {"caf\xc3\xa9 \xed\x95\x9c \xf0\x9f\x98\x80", "caf\xc3\xa9 \xed\x95\x9c \xf0\x9f\x98\x80", true},
      {std::string("a\0b", 3), "a?b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalSafe(c.text), c.shown) << c.text;
    EXPECT_EQ(platform::utf8::IsValid(c.text), c.utf8) << c.text;
  }
  // Line feeds may stay where a text has lines of its own (a message box).
  EXPECT_EQ(TerminalSafe("one\ntwo\x1b", /*keep_line_feeds=*/true), "one\ntwo?");
}

}  // namespace
