/*
 * Pins the initial values of the settings record and the mappings between list indexes and stored
 * values. The mappings are run in both directions, and also with input outside the lists, where a
 * fixed fallback is expected instead of an error.
 */
#include "settings/src/settings/settings.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(Settings, InitialValues) {
  const Settings s;
  EXPECT_FALSE(s.full_screen);
  EXPECT_FALSE(s.custom_resolution);
  EXPECT_EQ(s.resolution_preset, 0u);
  EXPECT_EQ(s.custom_width, 1024u);
  EXPECT_EQ(s.custom_height, 768u);
  EXPECT_TRUE(s.use_3d_effect);
  EXPECT_TRUE(s.use_map_effect);
  EXPECT_FALSE(s.disable_sound);
  EXPECT_EQ(s.sample_rate, 1u);
  EXPECT_EQ(s.bit_depth, 1u);
  EXPECT_EQ(s.channels, 1u);
  EXPECT_EQ(s.screenshot_format, 1u);
  EXPECT_EQ(s.jpeg_quality, 2u);
  EXPECT_EQ(s.fps_limit, 60);
  EXPECT_FALSE(s.disable_shadow_overlay);
  EXPECT_FALSE(s.save_last_password);
}

TEST(Settings, EffectiveResolution) {
  struct Case {
    bool custom;
    std::uint32_t preset, width, height;
    Resolution want;
  };
  // The first three rows carry a custom size that must be ignored. The last row shows that a
  // custom size of 0 x 0 passes through unchanged.
  const Case cases[] = {
      {false, 0, 1280, 720, {800, 600}},
      {false, 1, 1280, 720, {1024, 768}},
      {false, 7, 1280, 720, {1024, 768}},  // any preset but 0 is 1024 x 768
      {true, 0, 1280, 720, {1280, 720}},
      {true, 1, 0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.custom_resolution = c.custom;
    s.resolution_preset = c.preset;
    s.custom_width = c.width;
    s.custom_height = c.height;
    EXPECT_EQ(effective_resolution(s), c.want) << c.custom << " " << c.preset;
  }
}

TEST(Settings, ChannelPairsRoundTripAndOddPairsMeanSixteen) {
  for (std::uint32_t i = 0; i < kChannelPairs.size(); ++i) {
    EXPECT_EQ(channel_index(channel_pair(i)), i);
  }
  EXPECT_EQ(channel_pair(3), (ChannelPair{32, 16}));
  EXPECT_EQ(channel_pair(3).total(), 48u);
  // Both counts must match one entry: (4, 8) shares its first number with (4, 4) and (32, 32) with
  // (32, 16), yet each gives index 1.
  const ChannelPair odd[] = {{4, 8}, {8, 16}, {32, 32}, {16, 4}, {0, 0}};
  for (const ChannelPair& p : odd) {
    EXPECT_EQ(channel_index(p), 1u) << p.two_d << "," << p.three_d;
  }
}

TEST(Settings, JpegQualityMapping) {
  const std::uint32_t values[] = {50, 75, 85, 100};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(jpeg_quality_value(i), values[i]);
    EXPECT_EQ(jpeg_quality_index(values[i]), i);
  }
  EXPECT_EQ(jpeg_quality_value(9), 100u);
  // 90 lies between the listed 85 and 100 and is not rounded to the nearer one; it takes the
  // fallback, as 0 does.
  EXPECT_EQ(jpeg_quality_index(90), 3u);
  EXPECT_EQ(jpeg_quality_index(0), 3u);
}

}  // namespace
}  // namespace settings
