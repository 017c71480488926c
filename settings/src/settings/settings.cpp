// Value mappings of the settings record.
#include "settings/src/settings/settings.h"

namespace settings {

Resolution effective_resolution(const Settings& settings) {
  if (settings.custom_resolution) return {settings.custom_width, settings.custom_height};
  // Only the two listed sizes can result here; the custom fields are ignored even when they are
  // filled in.
  return settings.resolution_preset == 0 ? kResolutionPresets[0].size : kResolutionPresets[1].size;
}

std::uint32_t sample_rate_value(std::uint32_t index) {
  return index == 0 ? kSampleRates[0] : kSampleRates[1];
}

std::uint32_t bit_depth_value(std::uint32_t index) {
  return index == 0 ? kBitDepths[0] : kBitDepths[1];
}

std::string_view screenshot_format_text(std::uint32_t index) {
  return index == 0 ? kScreenshotFormats[0] : kScreenshotFormats[1];
}

ChannelPair channel_pair(std::uint32_t index) {
  // The bound check keeps an index such as 7 from reading past the array.
  return index < kChannelPairs.size() ? kChannelPairs[index] : kChannelPairs[1];
}

std::uint32_t channel_index(ChannelPair pair) {
  if (pair == kChannelPairs[0]) return 0;
  if (pair == kChannelPairs[2]) return 2;
  if (pair == kChannelPairs[3]) return 3;
  // The pair (8, 8) needs no test of its own, because it shares index 1 with unknown pairs such as
  // (4, 8).
  return 1;
}

std::uint32_t jpeg_quality_value(std::uint32_t index) {
  return index < kJpegQualities.size() ? kJpegQualities[index].value : kJpegQualities[3].value;
}

std::uint32_t jpeg_quality_index(std::uint32_t value) {
  // Stops before the last entry, since 100 and unlisted values both end at index 3: 85 returns 2,
  // while 90 matches nothing and returns 3.
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (kJpegQualities[i].value == value) return i;
  }
  return 3;
}

}  // namespace settings
