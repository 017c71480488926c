// Fuzzes the readers of outside input: the configuration file's parser (what
// it accepts must render and parse back to the same values) and the decoding
// of registry text data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/src/settings/config_file.h"
#include "settings/src/settings/registry_values.h"

namespace {

bool same(const settings::Config& a, const settings::Config& b) {
  const auto fps = [](const settings::Config& c) {
    return c.graphics ? c.graphics->fps_limit.value_or(60) : 60;
  };
  const auto qol = [](const settings::Config& c) {
    return c.qol_fixes.value_or(settings::QualityOfLifeConfig{});
  };
  return fps(a) == fps(b) &&
         qol(a).disable_shadow_overlay.value_or(false) == qol(b).disable_shadow_overlay.value_or(false) &&
         qol(a).save_last_password.value_or(false) == qol(b).save_last_password.value_or(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  settings::decode_text(platform::registry::kMultiSz, text);
  settings::decode_text(platform::registry::kSz, text);

  const std::optional<settings::Config> config = settings::parse_config(text);
  if (!config) return 0;
  const std::optional<std::string> rendered = settings::render_config(*config);
  if (!rendered) std::abort();
  const std::optional<settings::Config> again = settings::parse_config(*rendered);
  if (!again || !same(*config, *again)) std::abort();
  return 0;
}
