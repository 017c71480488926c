// The settings program's registry routines, on the wide-character side of the
// registry store.
//
// Implements: opening (creating) the game's "Setup" key, raw reads with a
// growing buffer, typed reads of numbers and texts, writes of numbers and
// texts.
// Does not implement: which values exist and what they mean
// (registry_settings.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace settings {

using platform::registry::Key;
using platform::registry::Status;

// "SOFTWARE\Derumo\Quorvanel_LF\Setup" below the current user.
inline constexpr std::u16string_view kSetupKeyPath = u"SOFTWARE\\Derumo\\Quorvanel_LF\\Setup";

// Opens the key, creating it and any missing parents.
Status open_setup_key(Key& out);

struct RawValue {
  std::uint32_t type = 0;
  std::string bytes;
};

// The value's type and bytes. The buffer starts at 2048 bytes and grows to
// the reported size while the store answers "more data". A type above
// REG_QWORD is kBadFileType.
Status read_raw_value(const Key& key, std::u16string_view name, RawValue& out);

// A REG_DWORD, little-endian. Any other type, or fewer than four bytes, is
// kBadFileType.
Status read_dword(const Key& key, std::u16string_view name, std::uint32_t& out);

// A REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ as UTF-8: decoded
// from UTF-16LE (unpaired surrogates become U+FFFD), trailing NULs removed,
// the strings of a REG_MULTI_SZ joined with line feeds. Other types are
// kBadFileType.
Status read_text(const Key& key, std::u16string_view name, std::string& out);

// Decoding of text data as read_text does it, for one value's bytes.
std::string decode_text(std::uint32_t type, std::string_view bytes);

// A REG_DWORD, four bytes little-endian.
Status write_dword(Key& key, std::u16string_view name, std::uint32_t value);
// A REG_SZ: TEXT (UTF-8) as UTF-16LE followed by one NUL.
Status write_text(Key& key, std::u16string_view name, std::string_view text);

}  // namespace settings
