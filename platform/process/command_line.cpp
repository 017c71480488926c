// Splitting a Windows command line into words, by the rule of the Microsoft
// C runtime (the rule of 2008 and later, applied to every word alike):
//   - blanks and tabs outside quotes separate words;
//   - a double quote starts or ends a quoted part; "" inside a quoted part is
//     one literal quote and the part goes on;
//   - 2n backslashes before a quote give n backslashes, and the quote acts as
//     above; 2n+1 give n backslashes and a literal quote;
//   - backslashes not followed by a quote are literal.
// An unterminated quote runs to the end of the line. "" outside quotes is an
// empty word. Joining quotes a word only where that rule needs it.
#include "platform/process/process.h"

namespace platform::process {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void append_quoted(const std::string& word, std::string& out) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += word;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote gets one more.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');  // the closing quote must stay one
  out += '"';
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) return words;

    std::string word;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(line[i]))) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t count = 0;
        while (i + count < n && line[i + count] == '\\') ++count;
        const bool before_quote = i + count < n && line[i + count] == '"';
        if (!before_quote) {
          word.append(count, '\\');
          i += count;
          continue;
        }
        word.append(count / 2, '\\');
        i += count;
        if (count % 2 == 1) {
          word += '"';
          ++i;
        }
        continue;  // with an even count the quote is handled next
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          word += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
}

std::string join_command_line(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    append_quoted(words[i], line);
  }
  return line;
}

}  // namespace platform::process
