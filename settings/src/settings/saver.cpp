// Save: registry values (fatal on failure), then the configuration file, then
// the UI files of a custom width; their problems condensed into failure texts.
#include "settings/src/settings/saver.h"

#include "settings/src/settings/config_file.h"
#include "settings/src/settings/registry_settings.h"
#include "settings/src/settings/ui_files.h"

namespace settings {

namespace {

std::string failure_text(std::string_view lead, const std::vector<std::string>& problems) {
  std::string text(lead);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += '\n';
    text += problems[i];
  }
  return text;
}

}  // namespace

std::vector<std::string> save_settings(const Settings& settings) {
  write_registry_settings(settings);

  std::vector<std::string> failures;
  const std::vector<std::string> config_problems = write_config_file(settings);
  if (!config_problems.empty()) {
    failures.push_back(failure_text("Failed to save TOML configuration file.\n", config_problems));
  }
  const std::vector<std::string> ui_problems = copy_custom_resolution_files(settings);
  if (!ui_problems.empty()) {
    failures.push_back(failure_text("Failed to copy one or more UI definition files.\n", ui_problems));
  }
  return failures;
}

}  // namespace settings
