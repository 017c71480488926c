// The client options in "vasmir.toml": frame-rate cap, overlay switch and
// password saving.
//
// Implements: `Config` and its two tables, parsing and rendering them as
// TOML, `read_config_file` and `write_config_file`.
// Does not implement: any other key of the file (ignored on reading, dropped
// on writing), comments, backups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/src/settings/settings.h"

namespace settings {

inline constexpr std::string_view kConfigFileName = "vasmir.toml";

// Table "graphics".
struct GraphicsConfig {
  std::optional<std::int32_t> fps_limit;
};

// Table "qol_fixes".
struct QualityOfLifeConfig {
  std::optional<bool> disable_shadow_overlay;
  std::optional<bool> save_last_password;
};

struct Config {
  std::optional<GraphicsConfig> graphics;
  std::optional<QualityOfLifeConfig> qol_fixes;
};

// Parses TEXT. Empty when it is not TOML, or when a known key holds another
// type, a fraction or an integer outside the signed 32-bit range.
std::optional<Config> parse_config(std::string_view text);

// TOML text of CONFIG with both tables and all three keys. Empty when the
// writer fails.
std::optional<std::string> render_config(const Config& config);

// Sets fps_limit, disable_shadow_overlay and save_last_password from the file
// in the current directory, or leaves all three alone and writes one line to
// standard error when the file cannot be read or parsed.
void read_config_file(Settings& settings);

// Writes the three options to the file, 60 in place of a cap below 1.
// Returns the problems in the order they arose; empty when the file was
// written and the cap was valid.
std::vector<std::string> write_config_file(const Settings& settings);

}  // namespace settings
