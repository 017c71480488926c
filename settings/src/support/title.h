// The window title, kept in the program only in scrambled form.
//
// Implements: `TITLE_BLOCK`, `TITLE_KEY`, `unscramble_text` (byte-wise XOR
// with a repeating key, result checked to be UTF-8 by platform/utf8).
// Does not implement: anything secret -- the key is plain constant data; the
// scrambling only keeps the caption out of a plain text search of the file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace settings::ui {

// The 15-byte caption, XORed with the first 15 bytes of TITLE_KEY.
inline constexpr std::array<std::uint8_t, 15> TITLE_BLOCK{
    0xf4, 0x7c, 0xfb, 0x07, 0x87, 0xa2, 0x57, 0x95, 0xe5, 0x71, 0xb2, 0x0b, 0x5e, 0x04, 0x99};
inline constexpr std::array<std::uint8_t, 34> TITLE_KEY{
    0xa2, 0x1d, 0x88, 0x6a, 0xee, 0xd0, 0x77, 0xc6, 0x80, 0x05, 0xc6, 0x62, 0x30, 0x63, 0xea, 0x7e, 0xdf,
    0x62, 0x09, 0x67, 0xc6, 0x82, 0xa9, 0xd3, 0x3a, 0xa0, 0x36, 0x90, 0x26, 0x4c, 0x5e, 0x9f, 0x8a, 0x00};

// Byte i of BLOCK XOR byte (i mod key size) of KEY; a copy of BLOCK when KEY
// is empty. The result must be valid UTF-8: otherwise the program ends
// (fatal stop).
std::string unscramble_text(std::span<const std::uint8_t> block, std::span<const std::uint8_t> key);

}  // namespace settings::ui
