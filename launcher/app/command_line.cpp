/*
 * Builds one text from an argument vector: JoinArguments walks the arguments in order and
 * AppendQuoted adds each to the same string, bare where possible, otherwise escaped in a single
 * pass.
 */
#include "launcher/app/command_line.h"

#include <cstring>

namespace {

void AppendQuoted(const char* arg, std::string& out) {
  if (arg[0] != '\0' && std::strpbrk(arg, " \t\n\v\"") == nullptr) {
    out += arg;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (const char* c = arg;; ++c) {
    if (*c == '\\') {
      ++backslashes;
      continue;
    }
    if (*c == '\0') {
      out.append(backslashes * 2, '\\');  // the closing quote must stay one
      break;
    }
    if (*c == '"') {
      // One backslash before a quote becomes three, so a\"b is written a\\\"b.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += *c;
    backslashes = 0;
  }
  out += '"';
}

}  // namespace

std::string JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    AppendQuoted(argv[i], line);
  }
  return line;
}
