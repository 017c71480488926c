// Registry value data as quorvanel-reg reads it from a command line and
// prints it, in the manner of Windows' reg.
//
// Implements: type names, the /d text of each type turned into stored bytes,
// and stored bytes turned into the text a query line shows.
//
// Does not implement: the reg options /s (separator) and /se; REG_MULTI_SZ
// strings are always separated by the two characters "\0".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reg_tool {

// "REG_SZ", ... for the types reg knows; "REG_UNKNOWN(N)" for others.
std::string type_name(std::uint32_t type);

// The type of a /t name (case-insensitive); nothing for an unknown name.
std::optional<std::uint32_t> parse_type(std::string_view name);

// The stored bytes for /d TEXT of TYPE; nothing, and ERROR set, when TEXT is
// not valid for TYPE.
//   REG_SZ, REG_EXPAND_SZ  UTF-16LE with one NUL
//   REG_MULTI_SZ           strings split at "\0", each with a NUL, then a NUL;
//                          a trailing "\0" is allowed, an empty inner string
//                          is not (it would end the list)
//   REG_DWORD, REG_QWORD   decimal or 0x hex, little-endian; empty is 0
//   REG_BINARY, REG_NONE   hex digit pairs
std::optional<std::string> encode_data(std::uint32_t type, std::string_view text,
                                       std::string& error);

// The data column of a query line.
//   REG_SZ, REG_EXPAND_SZ  the text up to its first NUL
//   REG_MULTI_SZ           the strings joined with "\0"
//   REG_DWORD, REG_QWORD   0x and lower-case hex (when 4 or 8 bytes long)
//   anything else          upper-case hex pairs without separators
std::string format_data(std::uint32_t type, const std::string& bytes);

}  // namespace reg_tool
