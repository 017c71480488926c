// The bottom of the settings form: "Save", "Cancel" and the "Error" popup.
//
// Implements: `draw_save_area` -- "Save" stores everything through the given
// save function and ends the program when it reports nothing; otherwise its
// failure texts are shown one at a time, newest first, in the modal "Error"
// popup. "Cancel" ends the program without storing anything.
// Does not implement: the storing itself (settings/src/settings/saver.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settings/src/settings/settings.h"
#include "settings/src/support/app_state.h"

namespace settings::ui {

// Stores a record everywhere; returns the failure texts, empty when
// everything was stored. The program passes settings::save_settings.
using SaveFunction = std::function<std::vector<std::string>(const Settings&)>;

// SP is the horizontal item spacing of the style snapshot. Clears RUN when
// the program is to end after this frame.
void draw_save_area(AppState& state, float sp, bool& run, const SaveFunction& save);

}  // namespace settings::ui
