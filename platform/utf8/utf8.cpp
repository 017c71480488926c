// Well-formed UTF-8, decoded byte by byte (see utf8.h).
#include "platform/utf8/utf8.h"

#include <cstdint>

namespace platform::utf8 {
namespace {

// Append relies on this test to swap surrogates and values above U+10FFFF for U+FFFD before it
// picks a byte count.
bool IsScalarValue(char32_t code_point) {
  return code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
}

// Expects a scalar value and does not check for one; ToUtf16 passes on what Decode gives, which is
// a decoded character or kReplacement.
void AppendUtf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600, whose
  // upper part 0x3D gives D83D and lower part 0x200 gives DE00.
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

}  // namespace

// While AT is inside the text the length is at least 1, even for an invalid byte, so loops that
// advance by it always end.
Sequence Decode(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {kReplacement, 0, false};
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  // The length, and the range of the second byte, which rules out overlong
  // forms (after E0 and F0), surrogates (after ED) and code points above
  // U+10FFFF (after F4); C0, C1 and F5..FF begin nothing.
  std::size_t length = 0;
  char32_t value = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  // TAKEN counts the lead byte and each continuation byte accepted. For E2 82 E2 it stops at 2, so
  // the second E2 is left to begin the next sequence.
  std::size_t taken = 1;
  for (; taken < length && at + taken < text.size(); ++taken) {
    const auto next = static_cast<std::uint8_t>(text[at + taken]);
    if (next < low || next > high) break;
    value = value << 6 | (next & 0x3F);
    // Only the second byte has a narrowed range. Without this reset E0 A0 80 would be refused at
    // its last byte, which is below A0.
    low = 0x80;
    high = 0xBF;
  }
  // Reached both when the text ends early and when a byte falls out of range.
  if (taken < length) return {kReplacement, taken, false};
  return {value, length, true};
}

bool IsValid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Sequence sequence = Decode(text, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

void Append(std::string& out, char32_t code_point) {
  if (!IsScalarValue(code_point)) code_point = kReplacement;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code_point >> 6));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code_point >> 12));
    out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code_point >> 18));
    out.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: one to three bytes give one unit, four give two, and an invalid part of
  // at least one byte gives one.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<std::uint8_t>(text[at]) < 0x80) {  // most names and versions are ASCII
      out.push_back(static_cast<char16_t>(text[at++]));
      continue;
    }
    const Sequence sequence = Decode(text, at);
    AppendUtf16(out, sequence.code_point);
    at += sequence.length;
  }
  return out;
}

std::string FromUtf16(std::u16string_view units) {
  std::string out;
  // Only a lower bound, since a single unit can take three bytes; the string grows as needed.
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
      // low surrogate is then skipped.
      Append(out, 0x10000 + (static_cast<char32_t>(unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    Append(out, unit);  // an unpaired surrogate becomes U+FFFD
  }
  return out;
}

std::size_t CutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // Only a character that begins in the three bytes before LIMIT can reach
  // past it, and well-formed characters never overlap.
  for (std::size_t start = limit; start > 0 && limit - start < 3;) {
    --start;
    // Decodes from the full text, not the prefix, so a character crossing LIMIT is still seen
    // whole. With "a" and F0 9F 98 80 cut at 4, starts 3 and 2 are invalid, and start 1 reaches 5,
    // so the result is 1.
    const Sequence sequence = Decode(text, start);
    if (sequence.valid && start + sequence.length > limit) return start;
  }
  return limit;
}

}  // namespace platform::utf8
