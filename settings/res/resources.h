// Resources compiled into the settings program.
//
// Implements: lookup of the program's embedded resources by type and number:
// icon 1 (the window icon, a 32 x 32 PNG, also at 48 and 128 px) and font 1
// (the TrueType font of the form).
// Does not implement: decoding; language variants (the settings program has
// one variant of each resource).
#pragma once

#include <cstdint>
#include <span>

namespace settings::res {

enum class ResourceType { Icon, Font };

inline constexpr int kIconWindow = 1;
inline constexpr int kFontForm = 1;

// The resource's bytes, static for the whole run; empty when the program has
// no resource of that type and number.
std::span<const std::uint8_t> find_resource(ResourceType type, int number);

// The sizes, in pixels, at which icon 1 is held.
inline constexpr int kIconWindowSizes[] = {32, 48, 128};

// Icon NUMBER as a SIZE x SIZE PNG; empty when it is not held at that size.
std::span<const std::uint8_t> find_icon(int number, int size);

}  // namespace settings::res
