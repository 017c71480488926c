// The state the settings form works on.
//
// Implements: `AppState` -- the style snapshot, the settings being edited and
// the failure texts of saves not yet acknowledged.
// Does not implement: drawing (form.h, save_area.h) or the frame loop
// (frame_loop.h).
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/src/settings/settings.h"

namespace settings::ui {

struct AppState {
  // A fresh copy of the live style, taken at the start of every frame before
  // the form is drawn; empty until the first frame.
  std::optional<ImGuiStyle> style_snapshot;
  Settings settings;
  // Failure texts of saves, oldest first; the error popup shows and removes
  // the last one.
  std::vector<std::string> save_errors;
};

}  // namespace settings::ui
