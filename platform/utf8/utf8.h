// UTF-8 as every program of the tree checks, decodes and converts it: the
// patch server's texts, the registry store's text values and names (kept as
// UTF-16), the settings file, the window titles.
//
// Implements: the well-formed sequences of the Unicode standard (no overlong
// form, no surrogate U+D800..U+DFFF, nothing above U+10FFFF, no sequence cut
// short); decoding one character with its length, checking a whole text,
// encoding a code point, UTF-8 <-> UTF-16 with U+FFFD for what is not valid,
// and the longest prefix within a byte limit that splits no character.
//
// Does not implement: other encodings, normalisation, letter case, widths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// What begins at one position of a text.
struct Sequence {
  char32_t code_point;  // kReplacement when not valid
  // Bytes taken: the whole character when valid. Otherwise the maximal
  // subpart there (a lead byte and the continuation bytes that could still
  // belong to a well-formed sequence, at least one byte), so that one U+FFFD
  // per subpart is the Unicode standard's recommended replacement; 0 only at
  // the end of the text.
  std::size_t length;
  bool valid;
};

// The sequence that begins at TEXT[AT].
Sequence Decode(std::string_view text, std::size_t at);

// Whether all of TEXT is well-formed UTF-8.
bool IsValid(std::string_view text);

// Appends the UTF-8 form of CODE_POINT to OUT; what is no Unicode scalar value
// (a surrogate, above U+10FFFF) appends U+FFFD instead, so OUT stays valid.
void Append(std::string& out, char32_t code_point);

// TEXT as UTF-16; each maximal invalid subpart becomes one U+FFFD.
std::u16string ToUtf16(std::string_view text);

// UNITS as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string FromUtf16(std::u16string_view units);

// The length of the longest prefix of TEXT of at most LIMIT bytes that ends
// inside no well-formed character: one that does not fit whole is left out
// whole. Bytes that are not well-formed UTF-8 may be cut anywhere.
std::size_t CutLength(std::string_view text, std::size_t limit);

}  // namespace platform::utf8
