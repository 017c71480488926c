// Registry names inside the store: normalising and case folding.
//
// Implements: the folded form under which key and value names are matched,
// and the splitting of a key path into its names.
//
// Does not implement: full Unicode case folding, normalisation forms.
//
// Folding rule (fixed, because folded names are stored in the file and must
// stay comparable across versions of this program): each UTF-16 code unit is
// mapped on its own, upper case to lower case, in these blocks only:
//   ASCII A-Z; Latin-1 U+00C0-U+00DE except U+00D7; U+0178 -> U+00FF;
//   Latin Extended-A case pairs U+0100-U+017E except U+0130, U+0131, U+0138,
//   U+0149 (Turkish dotted and dotless i and the letters without a partner);
//   Greek U+0391-U+03A9, and final sigma U+03C2 -> U+03C3;
//   Cyrillic U+0400-U+042F; full-width Latin U+FF21-U+FF3A.
// Every other code unit (Hangul, CJK, ...) is kept as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry::names {

char16_t fold_unit(char16_t unit);

// NAME normalised to valid UTF-8 (invalid bytes become U+FFFD), as stored.
std::string normalise(std::string_view name);

// The folded form of a normalised name, as UTF-8.
std::string fold(std::string_view normalised_name);

// "A\B/C" -> {"A", "B", "C"}; empty names (doubled or outer separators) are
// skipped, so "" and "\" name the root itself.
std::vector<std::string> split_path(std::string_view path);

}  // namespace platform::registry::names
