// Registry routines of the settings program.
#include "settings/src/settings/registry_values.h"

#include <vector>

#include "platform/utf8/utf8.h"

namespace settings {

namespace reg = platform::registry;

namespace {

// Only the first guess; a longer value costs another query but is still read whole.
constexpr std::uint32_t kInitialBufferSize = 2048;

}  // namespace

Status open_setup_key(Key& out) {
  return Key::create(reg::Root::CurrentUser, kSetupKeyPath, out);
}

// OUT is written only after all checks have passed, so on failure it keeps its former content. A
// value of 5000 bytes first gives kMoreData with the size needed, then the buffer grows to that
// size and the query is repeated.
Status read_raw_value(const Key& key, std::u16string_view name, RawValue& out) {
  std::vector<std::uint8_t> buffer(kInitialBufferSize);
  std::uint32_t type = 0;
  std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
  Status status = key.query(name, &type, buffer.data(), &size);
  // The value may grow between two calls; ask again until it fits.
  while (status == reg::kMoreData) {
    // Without a larger size the buffer would not grow, and the same query could repeat for ever.
    if (size <= buffer.size()) return status;  // a store that cannot say how much
    buffer.resize(size);
    status = key.query(name, &type, buffer.data(), &size);
  }
  if (status != reg::kSuccess) return status;
  // Type numbers above kQword, such as 12, are refused whatever their data.
  if (type > reg::kQword) return reg::kBadFileType;
  if (size > buffer.size()) return reg::kBadFileType;  // store answered nonsense
  out.type = type;
  // Takes SIZE bytes and not the whole buffer, which is usually longer than the value.
  out.bytes.assign(reinterpret_cast<const char*>(buffer.data()), size);
  return reg::kSuccess;
}

Status read_dword(const Key& key, std::u16string_view name, std::uint32_t& out) {
  RawValue raw;
  if (Status status = read_raw_value(key, name, raw); status != reg::kSuccess) return status;
  // A short REG_DWORD counts as ill-typed rather than reading past its data.
  if (raw.type != reg::kDword || raw.bytes.size() < 4) return reg::kBadFileType;
  // The view as unsigned char matters: a plain char of 0x80 or more could be negative and would
  // spread its sign into the upper bits.
  const auto* b = reinterpret_cast<const unsigned char*>(raw.bytes.data());
  // The bytes 78 56 34 12 give 0x12345678. Bytes after the fourth are ignored.
  out = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
        std::uint32_t{b[3]} << 24;
  return reg::kSuccess;
}

std::string decode_text(std::uint32_t type, std::string_view bytes) {
  // An odd last byte is not a whole UTF-16 unit and is dropped.
  std::u16string units = reg::utf16le_units(bytes);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  // The trailing NULs are already gone, so only the separators between strings become line breaks:
  // "one", NUL, "two", NUL, NUL gives "one\ntwo" with no break at the end.
  if (type == reg::kMultiSz) {
    for (char16_t& unit : units) {
      if (unit == u'\0') unit = u'\n';
    }
  }
  return platform::utf8::FromUtf16(units);
}

// Accepts the three text types; numbers and binary data give kBadFileType and leave OUT alone.
Status read_text(const Key& key, std::u16string_view name, std::string& out) {
  RawValue raw;
  if (Status status = read_raw_value(key, name, raw); status != reg::kSuccess) return status;
  if (raw.type != reg::kSz && raw.type != reg::kExpandSz && raw.type != reg::kMultiSz) {
    return reg::kBadFileType;
  }
  out = decode_text(raw.type, raw.bytes);
  return reg::kSuccess;
}

// The counterpart of read_dword: the bytes are laid out low byte first by shifts, so the result
// does not depend on the machine's byte order.
Status write_dword(Key& key, std::u16string_view name, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return key.set(name, reg::kDword, bytes, sizeof bytes);
}

Status write_text(Key& key, std::u16string_view name, std::string_view text) {
  std::u16string units = platform::utf8::ToUtf16(text);
  // The terminator belongs to the stored data and counts in its size; an empty text is stored as
  // two zero bytes.
  units.push_back(u'\0');
  const std::string bytes = reg::utf16le_bytes(units);
  return key.set(name, reg::kSz, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace settings
