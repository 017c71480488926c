// Small widgets the settings form is built from.
//
// Implements: `help_marker` (a greyed marker with a tooltip) and
// `value_combo` (a combo box over a fixed list, bound to an index).
// Does not implement: any layout; callers place the widgets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace settings::ui {

// MARKER in the style's disabled-text colour; TOOLTIP shown while it is
// hovered.
void help_marker(const char* marker, const char* tooltip);

// A combo listing DISPLAY_TEXTS, with INDEX the chosen entry. An INDEX
// outside the list shows an empty preview; choosing an entry sets it.
// Returns whether INDEX changed.
bool value_combo(const char* identifier, std::uint32_t& index, const std::vector<std::string>& display_texts);

}  // namespace settings::ui
