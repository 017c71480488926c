// ASCII letter case of names, paths and keys, as the game's files, lists and
// the patch tools match them.
//
// Implements: lowering "A" to "Z" (one character, a text in place, a copy, a
// copy into a fixed buffer), raising "a" to "z", and comparison without
// regard to that case.
// Every other byte, those of UTF-8 sequences included, stays as it is, so a
// trail byte never matches a letter. Does not implement: the case of any
// other letters, or of the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ascii_case {

// C lowered (raised) when it is one of "A".."Z" ("a".."z").
constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// TEXT with "A".."Z" lowered in place.
inline void LowerInPlace(std::string& text) {
  for (char& c : text) c = ToLower(c);
}

// A copy of TEXT with "A".."Z" lowered ("a".."z" raised).
inline std::string ToLower(std::string_view text) {
  std::string out(text);
  LowerInPlace(out);
  return out;
}
inline std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

// Copies SOURCE into DESTINATION (which may be the same buffer) with "A".."Z"
// lowered and terminates it. A source longer than DESTINATION_SIZE - 1 bytes
// is cut there; a DESTINATION_SIZE of 0 writes nothing.
inline void LowerInto(const char* source, char* destination, std::size_t destination_size) {
  if (destination_size == 0) return;
  std::size_t i = 0;
  for (; i + 1 < destination_size && source[i] != '\0'; ++i) destination[i] = ToLower(source[i]);
  destination[i] = '\0';
}
template <std::size_t N>
void LowerInto(const char* source, char (&destination)[N]) {
  LowerInto(source, destination, N);
}

// True when A and B are equal but for the letter case of "A".."Z".
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

// True when TEXT begins with PREFIX but for the letter case of "A".."Z".
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace platform::ascii_case
