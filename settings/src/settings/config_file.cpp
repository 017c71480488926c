// "vasmir.toml": three client options, read and written with toml++.
//
// toml++ is used header-only with exceptions off (TOML_HEADER_ONLY=1,
// TOML_EXCEPTIONS=0, set for this target): parse results are checked, not
// caught. The flags change toml++'s inline namespace, so this does not clash
// with other code linking the shared build.
#include "settings/src/settings/config_file.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>

#include <toml++/toml.h>

#include "platform/files/files.h"
#include "platform/files/unique_file.h"
#include "platform/utf8/utf8.h"
#include "settings/src/settings/system_error.h"

namespace settings {

namespace {

constexpr std::int32_t kDefaultFpsLimit = 60;

using File = platform::files::UniqueFile;

// Whole file as bytes; errno of the failing call when it cannot be read.
bool read_whole_file(const std::string& path, std::string& out, int& error) {
  errno = 0;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  out.clear();
  char buffer[8192];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) out.append(buffer, n);
  if (std::ferror(file.get())) {  // a folder opens but does not read
    error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

// A boolean key of TABLE: empty when absent; false in OK when another type.
std::optional<bool> read_bool(const toml::table& table, std::string_view key, bool& ok) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_boolean()) {
    ok = false;
    return std::nullopt;
  }
  return node->as_boolean()->get();
}

// Writes TEXT over PATH (created when missing). A read-only file is refused,
// also for a privileged user whom permission bits do not stop.
bool write_whole_file(const std::string& path, std::string_view text, int& error) {
  const std::uint32_t attributes = platform::files::get_attributes(path);
  if (attributes != platform::files::kInvalidAttributes && (attributes & platform::files::kAttrReadOnly) != 0 &&
      (attributes & platform::files::kAttrDirectory) == 0) {
    error = EACCES;
    return false;
  }
  errno = 0;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  const int write_error = errno;
  // Closing flushes: a full disk may show only here.
  const bool closed = file.close();
  if (!written || !closed) {
    error = !written && write_error != 0 ? write_error : (errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

// toml++ 3.3 reaches an "unreachable" point (undefined behaviour) while
// classifying some non-ASCII characters, e.g. "[[gra\xCF\x8E]". None of the
// keys read here is non-ASCII and TOML allows such characters only inside
// strings and comments, where "~" is allowed as well and outside of which
// both are errors; so each is parsed as "~". A leading byte order mark is
// dropped, as the parser would drop it. TEXT is valid UTF-8.
std::string ascii_only(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const platform::utf8::Sequence character = platform::utf8::Decode(text, at);
    out += character.code_point < 0x80 ? static_cast<char>(character.code_point) : '~';
    at += character.length;
  }
  return out;
}

}  // namespace

std::optional<Config> parse_config(std::string_view text) {
  if (!platform::utf8::IsValid(text)) return std::nullopt;
  toml::parse_result parsed = toml::parse(ascii_only(text));
  if (!parsed) return std::nullopt;
  const toml::table& root = parsed.table();

  Config config;
  if (const toml::node* graphics = root.get("graphics")) {
    if (!graphics->is_table()) return std::nullopt;
    GraphicsConfig table;
    if (const toml::node* fps = graphics->as_table()->get("fps_limit")) {
      if (!fps->is_integer()) return std::nullopt;
      const std::int64_t value = fps->as_integer()->get();
      if (value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
      }
      table.fps_limit = static_cast<std::int32_t>(value);
    }
    config.graphics = table;
  }
  if (const toml::node* qol = root.get("qol_fixes")) {
    if (!qol->is_table()) return std::nullopt;
    bool ok = true;
    QualityOfLifeConfig table;
    table.disable_shadow_overlay = read_bool(*qol->as_table(), "disable_shadow_overlay", ok);
    table.save_last_password = read_bool(*qol->as_table(), "save_last_password", ok);
    if (!ok) return std::nullopt;
    config.qol_fixes = table;
  }
  return config;
}

std::optional<std::string> render_config(const Config& config) {
  const GraphicsConfig graphics = config.graphics.value_or(GraphicsConfig{});
  const QualityOfLifeConfig qol = config.qol_fixes.value_or(QualityOfLifeConfig{});
  toml::table root{
      {"graphics", toml::table{{"fps_limit", graphics.fps_limit.value_or(kDefaultFpsLimit)}}},
      {"qol_fixes", toml::table{
                        {"disable_shadow_overlay", qol.disable_shadow_overlay.value_or(false)},
                        {"save_last_password", qol.save_last_password.value_or(false)},
                    }},
  };
  std::ostringstream out;
  out << root;
  if (!out) return std::nullopt;
  return out.str();
}

void read_config_file(Settings& settings) {
  const std::string path = platform::files::resolve(kConfigFileName);
  std::string text;
  int error = 0;
  if (!read_whole_file(path, text, error) || !platform::utf8::IsValid(text)) {
    std::cerr << "TOML load error: Could not read TOML configuration file\n";
    return;
  }
  const std::optional<Config> config = parse_config(text);
  if (!config) {
    std::cerr << "TOML load error: Could not parse TOML configuration file\n";
    return;
  }
  // A graphics table without a cap means 0, which the next save reports.
  settings.fps_limit = !config->graphics ? kDefaultFpsLimit : config->graphics->fps_limit.value_or(0);
  const QualityOfLifeConfig qol = config->qol_fixes.value_or(QualityOfLifeConfig{});
  settings.disable_shadow_overlay = qol.disable_shadow_overlay.value_or(false);
  settings.save_last_password = qol.save_last_password.value_or(false);
}

std::vector<std::string> write_config_file(const Settings& settings) {
  std::vector<std::string> problems;
  std::int32_t fps = settings.fps_limit;
  if (fps <= 0) {
    problems.push_back(std::to_string(fps) +
                       " is not a valid FPS limit value. FPS limit must be greater than or equal to 1.");
    fps = kDefaultFpsLimit;
  }
  const Config config{GraphicsConfig{fps},
                      QualityOfLifeConfig{settings.disable_shadow_overlay, settings.save_last_password}};
  const std::optional<std::string> text = render_config(config);
  if (!text) fatal_stop("Could not serialize configuration to TOML file");

  int error = 0;
  if (!write_whole_file(platform::files::resolve(kConfigFileName), *text, error)) {
    problems.push_back(system_error_text(error));
  }
  return problems;
}

}  // namespace settings
