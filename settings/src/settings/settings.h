// The settings record: every value the settings program edits for the game
// client, with its initial values, the fixed value lists the form offers and
// the mappings between list indexes and stored values.
//
// Implements: `Settings`, the value lists, effective resolution, channel pair
// and index, JPEG quality value and index.
// Does not implement: reading or writing any store (registry_settings.h,
// config_file.h, ui_files.h, loader.h, saver.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace settings {

// List-valued settings are held as indexes into the lists below, never as the
// stored numbers. Every index field holds a valid index of its list.
struct Settings {
  bool full_screen = false;
  bool custom_resolution = false;
  std::uint32_t resolution_preset = 0;  // 0 "800x600"; any other value counts as 1024 x 768
  std::uint32_t custom_width = 1024;
  std::uint32_t custom_height = 768;
  bool use_3d_effect = true;
  bool use_map_effect = true;
  bool disable_sound = false;           // stored inverted as "UseSound"
  std::uint32_t sample_rate = 1;        // index into kSampleRates
  std::uint32_t bit_depth = 1;          // index into kBitDepths
  std::uint32_t channels = 1;           // index into kChannelPairs
  std::uint32_t screenshot_format = 1;  // index into kScreenshotFormats
  std::uint32_t jpeg_quality = 2;       // index into kJpegQualities
  std::int32_t fps_limit = 60;          // valid from 1 up; enforced on save only
  bool disable_shadow_overlay = false;
  bool save_last_password = false;

  bool operator==(const Settings&) const = default;
};

struct Resolution {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const Resolution&) const = default;
};

struct ResolutionPreset {
  std::string_view label;
  Resolution size;
};
inline constexpr std::array<ResolutionPreset, 2> kResolutionPresets{{
    {"800x600", {800, 600}},
    {"1024x768", {1024, 768}},
}};

// Stored in hertz; the form shows "<n> Hz".
inline constexpr std::array<std::uint32_t, 2> kSampleRates{22050, 44100};
// Stored in bits; the form shows "<n>bit".
inline constexpr std::array<std::uint32_t, 2> kBitDepths{8, 16};

// The game keeps separate 2D and 3D channel counts; the form shows their sum
// followed by " Channels".
struct ChannelPair {
  std::uint32_t two_d;    // "2DSample"
  std::uint32_t three_d;  // "3DSample"
  std::uint32_t total() const { return two_d + three_d; }
  bool operator==(const ChannelPair&) const = default;
};
inline constexpr std::array<ChannelPair, 4> kChannelPairs{{
    {4, 4},
    {8, 8},
    {16, 16},
    {32, 16},
}};

inline constexpr std::array<std::string_view, 2> kScreenshotFormats{"BMP", "JPG"};

struct JpegQuality {
  std::string_view label;
  std::uint32_t value;  // JPEG quality number as stored
};
inline constexpr std::array<JpegQuality, 4> kJpegQualities{{
    {"Low", 50},
    {"Medium", 75},
    {"High", 85},
    {"Very High", 100},
}};

// custom_width x custom_height when custom_resolution is set, else the
// preset's size (any preset but 0 counts as 1024 x 768).
Resolution effective_resolution(const Settings& settings);

// Stored values of the sound and screenshot indexes; index 0 is the first
// entry and any other index the second, as the readers map them back.
std::uint32_t sample_rate_value(std::uint32_t index);
std::uint32_t bit_depth_value(std::uint32_t index);
std::string_view screenshot_format_text(std::uint32_t index);

// Pair stored for a channel index; an index beyond the list gives the pair of
// index 1 (8, 8).
ChannelPair channel_pair(std::uint32_t index);
// Index of a stored pair: (4,4) 0, (16,16) 2, (32,16) 3, anything else 1.
std::uint32_t channel_index(ChannelPair pair);

// Stored quality of an index; any index above 2 gives 100.
std::uint32_t jpeg_quality_value(std::uint32_t index);
// Index of a stored quality: 50 0, 75 1, 85 2, anything else 3.
std::uint32_t jpeg_quality_index(std::uint32_t value);

}  // namespace settings
