// UTF-16LE bytes, name folding and key path splitting.
//
// Implements: the UTF-16LE helpers of registry.h, and names.h; names are
// normalised with platform/utf8 (invalid UTF-8 becomes U+FFFD, one for each
// maximal invalid subpart).
//
// Does not implement: any other encoding; the "ANSI code page" is UTF-8.
#include "platform/registry/names.h"
#include "platform/registry/registry.h"

#include <cstdint>

#include "platform/utf8/utf8.h"

namespace platform::registry {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string utf16le_bytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string utf16le_units(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<std::uint8_t>(bytes[i]);
    const auto high = static_cast<std::uint8_t>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(low | (high << 8)));
  }
  return units;
}

namespace names {

char16_t fold_unit(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17E) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    // Upper case sits on the even unit of a pair, except in these two runs.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool is_upper = odd_upper ? (c % 2 == 1) : (c % 2 == 0);
    return is_upper ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c == 0x3C2) return 0x3C3;
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}

std::string normalise(std::string_view name) { return utf8::FromUtf16(utf8::ToUtf16(name)); }

std::string fold(std::string_view normalised_name) {
  std::u16string units = utf8::ToUtf16(normalised_name);
  for (char16_t& unit : units) unit = fold_unit(unit);
  return utf8::FromUtf16(units);
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) parts.push_back(normalise(path.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

}  // namespace names
}  // namespace platform::registry
