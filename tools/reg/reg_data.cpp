// Registry value data for quorvanel-reg: see reg_data.h.
#include "tools/reg/reg_data.h"

#include "platform/ascii_case/ascii_case.h"
#include "platform/registry/registry.h"
#include "platform/utf8/utf8.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace reg_tool {
namespace registry = platform::registry;
namespace {

// Converts registry value data between the text of a command line and the bytes a store keeps, and
// type codes to and from their names. For an add, parse_type turns the name into a code and
// encode_data builds the bytes, or returns nothing and sets the error text. For a query, type_name
// and format_data turn a stored code and its bytes back into text. Both directions share the type
// table and the same layouts: strings as UTF-16LE with a two-byte nul, numbers in little-endian
// order, other types as pairs of hex digits.
constexpr std::array<std::pair<std::uint32_t, const char*>, 7> kTypeNames = {{
    {registry::kNone, "REG_NONE"},
    {registry::kSz, "REG_SZ"},
    {registry::kExpandSz, "REG_EXPAND_SZ"},
    {registry::kBinary, "REG_BINARY"},
    {registry::kDword, "REG_DWORD"},
    {registry::kMultiSz, "REG_MULTI_SZ"},
    {registry::kQword, "REG_QWORD"},
}};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = platform::ascii_case::ToUpper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal, or hex after "0x"; nothing on any other character or above MAX.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
  // An add without /d passes empty text, so a number type then stores 0.
  if (text.empty()) return 0;
  unsigned base = 10;
  // A bare "0x" is too short to count as hex; it is read as decimal and refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_digit(c);
    // hex_digit accepts A to F in either base, so this check is what refuses "1a" as a decimal
    // number.
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    // Tested before multiplying, so value cannot wrap. With the 32-bit maximum 4294967295,
    // 429496729 may still take the digit 5, but for a 6 the limit is 429496728 and the number is
    // refused.
    if (value > (max - static_cast<unsigned>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

std::string little_endian(std::uint64_t value, int length) {
  std::string out;
  // Lowest byte first: 0x1234 with length 4 gives 34 12 00 00.
  for (int i = 0; i < length; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

void append_utf16le(std::string& out, std::string_view utf8) {
  out += registry::utf16le_bytes(platform::utf8::ToUtf16(utf8));
}

void append_nul(std::string& out) { out.append(2, '\0'); }

std::string hex_pairs(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char byte : bytes) {
    // A plain char may be negative, and its shifted value would then index outside kDigits.
    const auto b = static_cast<std::uint8_t>(byte);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// The separator is the two typed characters backslash and 0, not a nul byte. The text a\0b becomes
// a, nul, b, nul and one more nul that ends the list.
std::optional<std::string> encode_multi(std::string_view text, std::string& error) {
  std::vector<std::string_view> strings;
  std::size_t start = 0;
  // A separator at the very end adds no empty string, so a\0 encodes like a; empty text gives just
  // the closing nul.
  while (start < text.size()) {
    const std::size_t separator = text.find("\\0", start);
    const std::size_t end = separator == std::string_view::npos ? text.size() : separator;
    strings.push_back(text.substr(start, end - start));
    if (separator == std::string_view::npos) break;
    start = separator + 2;
  }
  std::string out;
  for (std::string_view s : strings) {
    if (s.empty()) {
      error = "REG_MULTI_SZ data cannot hold an empty string (it would end the list)";
      return std::nullopt;
    }
    append_utf16le(out, s);
    append_nul(out);
  }
  append_nul(out);
  return out;
}

}  // namespace

std::string type_name(std::uint32_t type) {
  for (const auto& [code, name] : kTypeNames)
    if (code == type) return name;
  return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

std::optional<std::uint32_t> parse_type(std::string_view name) {
  for (const auto& [code, known] : kTypeNames)
    if (platform::ascii_case::EqualNoCase(name, known)) return code;
  return std::nullopt;
}

std::optional<std::string> encode_data(std::uint32_t type, std::string_view text,
                                       std::string& error) {
  switch (type) {
    case registry::kSz:
    case registry::kExpandSz: {
      std::string out;
      append_utf16le(out, text);
      append_nul(out);
      return out;
    }
    case registry::kMultiSz:
      return encode_multi(text, error);
    case registry::kDword:
    case registry::kQword: {
      const bool dword = type == registry::kDword;
      const auto value = parse_number(text, dword ? 0xFFFFFFFFull : ~0ull);
      if (!value) {
        error = "Invalid " + type_name(type) + " data \"" + std::string(text) +
                "\": give a decimal number or 0x and hex digits, at most " +
                (dword ? "0xffffffff" : "0xffffffffffffffff");
        return std::nullopt;
      }
      return little_endian(*value, dword ? 4 : 8);
    }
    // Binary, none and any other code take hex pairs, and empty text gives zero bytes.
    default: {
      std::string out;
      if (text.size() % 2 != 0) {
        error = "Invalid " + type_name(type) + " data: give pairs of hex digits";
        return std::nullopt;
      }
      for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) {
          error = "Invalid " + type_name(type) + " data: give pairs of hex digits";
          return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
      }
      return out;
    }
  }
}

std::string format_data(std::uint32_t type, const std::string& bytes) {
  switch (type) {
    case registry::kSz:
    case registry::kExpandSz: {
      std::u16string units = registry::utf16le_units(bytes);
      const std::size_t nul = units.find(u'\0');
      // Text ends at the first nul, and data stored without one is shown whole.
      if (nul != std::u16string::npos) units.resize(nul);
      return platform::utf8::FromUtf16(units);
    }
    case registry::kMultiSz: {
      // Dropping the trailing nuls keeps the last string's terminator and the list's end from
      // showing up as extra \0 separators.
      std::u16string units = registry::utf16le_units(bytes);
      while (!units.empty() && units.back() == u'\0') units.pop_back();
      std::string out;
      std::size_t start = 0;
      for (;;) {
        const std::size_t nul = units.find(u'\0', start);
        const std::u16string_view piece(units.data() + start,
                                        (nul == std::u16string::npos ? units.size() : nul) - start);
        out += platform::utf8::FromUtf16(piece);
        if (nul == std::u16string::npos) return out;
        out += "\\0";
        start = nul + 1;
      }
    }
    case registry::kDword:
    case registry::kQword: {
      const std::size_t length = type == registry::kDword ? 4 : 8;
      // A number of the wrong length has no value to print, so its raw bytes are shown instead.
      if (bytes.size() != length) return hex_pairs(bytes);
      std::uint64_t value = 0;
      for (std::size_t i = 0; i < length; ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
      char text[24];
      std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
      return text;
    }
    default:
      return hex_pairs(bytes);
  }
}

}  // namespace reg_tool
