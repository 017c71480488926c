// The game client's classic settings as values of the "Setup" registry key.
//
// Implements: `read_registry_settings` and `write_registry_settings`: the 13
// values, their mappings to the record and their defaults.
// Does not implement: the registry routines (registry_values.h), the
// configuration file and the UI files.
#pragma once

#include "settings/src/settings/settings.h"

namespace settings {

// Fills SETTINGS from the key, creating the key when missing. A value that is
// absent, ill-typed or unreadable takes its default silently. When the key
// cannot be opened the process ends (fatal stop).
void read_registry_settings(Settings& settings);

// Writes all 13 values in their fixed order. Returns only when every write
// succeeded; otherwise the process ends with the value's message (fatal stop),
// leaving the values before it written and the rest untouched.
void write_registry_settings(const Settings& settings);

}  // namespace settings
