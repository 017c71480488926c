// Save of one record to every store.
//
// Implements: `save_settings` (registry values, "vasmir.toml", the UI files of
// a custom width) and the failure texts it hands to the window.
// Does not implement: the stores themselves (registry_settings.h,
// config_file.h, ui_files.h).
#pragma once

#include <string>
#include <vector>

#include "settings/src/settings/settings.h"

namespace settings {

// Stores SETTINGS (unchanged) everywhere. Returns the failure texts in order,
// empty when everything was stored: at most one entry for the configuration
// file, then at most one for the UI files. A failed registry write does not
// return: the process ends with the value's message on standard error.
std::vector<std::string> save_settings(const Settings& settings);

}  // namespace settings
