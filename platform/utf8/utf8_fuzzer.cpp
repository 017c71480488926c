// Fuzzes the UTF-8 module against the C library's own decoders: a text is
// valid exactly when iconv converts all of it (and the first invalid
// sequence is where iconv stops); each valid character is the one mbrtowc
// reads in the C.UTF-8 locale, and encodes back to its own bytes; each
// invalid part is one that mbrtowc refuses or reads above U+10FFFF (glibc's
// mbrtowc still takes those). Conversions always give valid text, a valid
// text survives UTF-16 and back, and a cut never splits a character.
//
// Input: the first byte is the cut's limit; the rest is the text, and its
// byte pairs are also taken as UTF-16 units.
#include <iconv.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/utf8/utf8.h"

namespace {

namespace utf8 = platform::utf8;

// Bytes of TEXT that iconv converts from UTF-8 before it stops.
std::size_t IconvValidPrefix(std::string_view text) {
  static const iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) std::abort();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string in(text);
  char* in_at = in.data();
  std::size_t in_left = in.size();
  std::string out(4 * in.size() + 4, '\0');
  char* out_at = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  if (result == static_cast<std::size_t>(-1) && errno != EILSEQ && errno != EINVAL) std::abort();
  return in.size() - in_left;
}

void CheckAgainstMbrtowc(std::string_view text, std::size_t at, const utf8::Sequence& sequence) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t read = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
  const bool refused = read == static_cast<std::size_t>(-1) || read == static_cast<std::size_t>(-2);
  if (sequence.valid) {
    const std::size_t length = read == 0 ? 1 : read;  // a NUL reads as 0
    const bool same =
        !refused && length == sequence.length && static_cast<char32_t>(wide) == sequence.code_point;
    if (!same) std::abort();
    return;
  }
  if (!refused && static_cast<char32_t>(wide) <= 0x10FFFF) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Character by character, against the C library.
  std::size_t first_invalid = text.size();
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Sequence sequence = utf8::Decode(text, at);
    if (sequence.length == 0 || sequence.length > 4 || at + sequence.length > text.size()) std::abort();
    CheckAgainstMbrtowc(text, at, sequence);
    if (sequence.valid) {
      std::string encoded;
      utf8::Append(encoded, sequence.code_point);
      if (encoded != text.substr(at, sequence.length)) std::abort();
    } else {
      if (sequence.code_point != utf8::kReplacement || sequence.length > 3) std::abort();
      // The rest of a maximal subpart is continuation bytes.
      for (std::size_t i = 1; i < sequence.length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) std::abort();
      }
      if (first_invalid == text.size()) first_invalid = at;
    }
    at += sequence.length;
  }
  const bool valid = utf8::IsValid(text);
  if (valid != (first_invalid == text.size())) std::abort();
  if (IconvValidPrefix(text) != first_invalid) std::abort();

  // Conversions give valid text; a valid one comes back as it was.
  const std::string back = utf8::FromUtf16(utf8::ToUtf16(text));
  if (!utf8::IsValid(back) || (valid && back != text)) std::abort();
  std::u16string units(text.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  }
  const std::string from_units = utf8::FromUtf16(units);
  if (!utf8::IsValid(from_units)) std::abort();
  const std::u16string again = utf8::ToUtf16(from_units);
  // Only unpaired surrogates changed, each into one U+FFFD.
  if (again.size() != units.size()) std::abort();
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (again[i] != units[i] && (again[i] != utf8::kReplacement || units[i] < 0xD800 || units[i] > 0xDFFF)) {
      std::abort();
    }
  }

  // The cut: within the limit, at most three bytes short of it, and no
  // well-formed character runs across it.
  const std::size_t cut = utf8::CutLength(text, limit);
  const std::size_t whole = std::min(limit, text.size());
  if (cut > whole || cut + 3 < whole) std::abort();
  if (cut < whole) {
    const utf8::Sequence across = utf8::Decode(text, cut);
    if (!across.valid || cut + across.length <= limit) std::abort();
  }
  for (std::size_t start = cut >= 3 ? cut - 3 : 0; start < cut; ++start) {
    const utf8::Sequence sequence = utf8::Decode(text, start);
    if (sequence.valid && start + sequence.length > cut) std::abort();
  }
  if (valid && !utf8::IsValid(text.substr(0, cut))) std::abort();
  return 0;
}
