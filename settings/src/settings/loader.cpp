// Start-up load: registry values, then the configuration file.
#include "settings/src/settings/loader.h"

#include "settings/src/settings/config_file.h"
#include "settings/src/settings/registry_settings.h"

namespace settings {

Settings load_settings() {
  Settings settings;
  read_registry_settings(settings);
  read_config_file(settings);
  return settings;
}

}  // namespace settings
