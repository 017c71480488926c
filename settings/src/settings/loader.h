// Start-up load of every store into one record.
//
// Implements: `load_settings` (registry values, then "vasmir.toml").
// Does not implement: the stores themselves (registry_settings.h,
// config_file.h).
#pragma once

#include "settings/src/settings/settings.h"

namespace settings {

// A record with the initial values, filled from the registry key (created
// when missing) and then from the configuration file in the current
// directory. Ends the process (fatal stop) when the registry key cannot be
// opened; problems with the configuration file only go to standard error.
Settings load_settings();

}  // namespace settings
