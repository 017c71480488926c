// Registry values of the settings record.
#include "settings/src/settings/registry_settings.h"

#include <string>

#include "settings/src/settings/registry_values.h"
#include "settings/src/settings/system_error.h"

namespace settings {

namespace reg = platform::registry;

namespace {

// Ends the process with MESSAGE and the store's error. The Windows code alone
// can mislead (a full disk reads as a corrupt database), so what the store
// knows about the cause follows on a line of its own.
[[noreturn]] void stop_on_registry_error(std::string_view message, Status status) {
  std::string text = std::string(message) + ": " + registry_error_text(status);
  // When the store has no detail to give, the text stays at one line: message, colon and error.
  if (const std::string detail = reg::last_store_error(); !detail.empty()) {
    text += "\nRegistry store: " + detail;
  }
  fatal_stop(text);
}

// Returns an open key or does not return at all, so callers use the result without a check and
// close it themselves.
Key open_or_stop() {
  Key key;
  if (Status status = open_setup_key(key); status != reg::kSuccess) {
    stop_on_registry_error("Could not open registry key HKEY_CURRENT_USER\\SOFTWARE\\Derumo\\Quorvanel_LF\\Setup",
                           status);
  }
  return key;
}

// Each status other than success gives FALLBACK, so an absent value and an ill-typed one look the
// same to the caller. A stored 0 is a success and is kept: a width of 0 does not turn into 1024.
std::uint32_t dword_or(const Key& key, std::u16string_view name, std::uint32_t fallback) {
  std::uint32_t value = 0;
  return read_dword(key, name, value) == reg::kSuccess ? value : fallback;
}

// A stored number counts as true unless it is 0, so 2 is true. The text "1" is no number and gives
// FALLBACK.
bool flag_or(const Key& key, std::u16string_view name, bool fallback) {
  std::uint32_t value = 0;
  return read_dword(key, name, value) == reg::kSuccess ? value != 0 : fallback;
}

// Width and height must both match a preset; 1024 x 600 matches neither and becomes a custom size.
// Each branch leaves the other branch's fields alone, and custom_resolution is set but never
// cleared, so the record should arrive with it false.
void apply_resolution(Settings& settings, Resolution stored) {
  if (stored == kResolutionPresets[0].size) {
    settings.resolution_preset = 0;
  } else if (stored == kResolutionPresets[1].size) {
    settings.resolution_preset = 1;
  } else {
    settings.custom_resolution = true;
    settings.custom_width = stored.width;
    settings.custom_height = stored.height;
  }
}

// One write; a failure ends the process with the value's message.
void set_dword_or_stop(Key& key, std::u16string_view name, std::uint32_t value,
                       std::string_view message) {
  if (Status status = write_dword(key, name, value); status != reg::kSuccess) {
    stop_on_registry_error(message, status);
  }
}

void set_text_or_stop(Key& key, std::u16string_view name, std::string_view text,
                      std::string_view message) {
  if (Status status = write_text(key, name, text); status != reg::kSuccess) {
    stop_on_registry_error(message, status);
  }
}

}  // namespace

// The fallbacks below are not the initial values of the record. An empty key gives 1024 x 768 and
// quality 100, where a fresh record stands for 800 x 600 and quality 85.
void read_registry_settings(Settings& settings) {
  Key key = open_or_stop();

  // One index stands for both counts, so they are read together before the lookup. A pair outside
  // the table, such as (4,8), gives index 1.
  const ChannelPair pair{dword_or(key, u"2DSample", 8), dword_or(key, u"3DSample", 8)};
  settings.channels = channel_index(pair);

  const Resolution stored{dword_or(key, u"widthPixel", 1024), dword_or(key, u"heightPixel", 768)};
  apply_resolution(settings, stored);

  // The stored value says that sound is used, the record that it is disabled, so the sense is
  // turned round here and again when writing.
  settings.disable_sound = dword_or(key, u"UseSound", 1) == 0;
  // Only an exact match with the lower rate gives index 0. Other rates, such as 11025, count as
  // the higher one, and the bit depth below works the same way.
  settings.sample_rate = dword_or(key, u"SoundFrequency", kSampleRates[1]) == kSampleRates[0] ? 0 : 1;
  settings.bit_depth = dword_or(key, u"SoundBit", kBitDepths[1]) == kBitDepths[0] ? 0 : 1;
  // "SoundStereo" is written but never read.
  settings.full_screen = flag_or(key, u"Full Screen", false);
  settings.use_map_effect = flag_or(key, u"UseMapEffect", true);
  settings.use_3d_effect = flag_or(key, u"Use3DEffect", true);

  std::string format;
  const bool has_format = read_text(key, u"CaptureScreenFormat", format) == reg::kSuccess;
  // The comparison is exact: "bmp" or "BMP " with a blank gives index 1, as does a value that
  // could not be read as text.
  settings.screenshot_format = has_format && format == kScreenshotFormats[0] ? 0 : 1;

  settings.jpeg_quality = jpeg_quality_index(dword_or(key, u"CaptureScreenJPGQuality", 100));
  key.close();
}

void write_registry_settings(const Settings& settings) {
  Key key = open_or_stop();

  const ChannelPair pair = channel_pair(settings.channels);
  // The custom size counts only while custom_resolution is set; otherwise the size of the preset
  // is stored, even if the record holds another custom size.
  const Resolution size = effective_resolution(settings);

  set_dword_or_stop(key, u"2DSample", pair.two_d, "Could not set 2D audio channel count");
  set_dword_or_stop(key, u"3DSample", pair.three_d, "Could not set 3D audio channel count");
  set_dword_or_stop(key, u"widthPixel", size.width, "Could not set resolution width");
  set_dword_or_stop(key, u"heightPixel", size.height, "Could not set resolution height");
  set_dword_or_stop(key, u"UseSound", settings.disable_sound ? 0 : 1, "Could not set audio usage setting");
  set_dword_or_stop(key, u"SoundFrequency", sample_rate_value(settings.sample_rate),
                    "Could not set audio sample rate");
  set_dword_or_stop(key, u"SoundBit", bit_depth_value(settings.bit_depth), "Could not set audio bit rate");
  // The record has no field for this value, so it is a constant.
  set_dword_or_stop(key, u"SoundStereo", 1, "Could not set stereo audio flag");
  set_dword_or_stop(key, u"Full Screen", settings.full_screen ? 1 : 0, "Could not set full screen setting");
  set_dword_or_stop(key, u"UseMapEffect", settings.use_map_effect ? 1 : 0, "Could not set map effect setting");
  set_dword_or_stop(key, u"Use3DEffect", settings.use_3d_effect ? 1 : 0, "Could not set 3D effect setting");
  set_text_or_stop(key, u"CaptureScreenFormat", screenshot_format_text(settings.screenshot_format),
                   "Could not set screenshot format");
  set_dword_or_stop(key, u"CaptureScreenJPGQuality", jpeg_quality_value(settings.jpeg_quality),
                    "Could not set screenshot JPEG quality");
  key.close();
}

}  // namespace settings
