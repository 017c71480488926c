// The form's one font.
//
// Implements: adding the embedded IBM Plex Sans Text Regular to Dear ImGui's
// font atlas at 14 logical pixels for a given scale factor.
// Does not implement: building the atlas texture (the renderer does that).
#pragma once

namespace settings::ui {

// Sets FontGlobalScale to 1 / HIDPI_FACTOR and adds the embedded font at
// 14 x HIDPI_FACTOR pixels (oversampling 2 x 2, horizontal pixel snapping),
// the only font of the atlas. Ends the program (fatal stop) when the font is
// missing from the program or cannot be read.
void add_form_font(double hidpi_factor);

}  // namespace settings::ui
