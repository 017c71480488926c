// The settings form: five bordered boxes in three rows, each under a heading,
// and the save area below them.
//
// Implements: `draw_settings_form` and its box sections
// (`draw_display_section`, `draw_effects_section`, `draw_sound_section`,
// `draw_screenshot_section`, `draw_qol_section`). Every widget is bound to one
// field of the settings and writes it directly; nothing is checked here.
// Does not implement: the save area (save_area.h), the full-window Dear ImGui
// window around the form (frame_loop.h).
#pragma once

#include <imgui.h>

#include <cstdint>

#include "settings/src/main/save_area.h"
#include "settings/src/support/app_state.h"

namespace settings::ui {

// Draws the form inside the current Dear ImGui window. ITEM_SPACING is that
// of the style snapshot; RUN and SAVE go to the save area.
void draw_settings_form(AppState& state, ImVec2 item_spacing, bool& run, const SaveFunction& save);

// Sections, each drawn inside its box. SP is the horizontal item spacing, FP
// the vertical frame padding of the style snapshot.
void draw_display_section(float sp, bool& full_screen, bool& custom_resolution, std::uint32_t& resolution_preset,
                          std::uint32_t& custom_width, std::uint32_t& custom_height);
void draw_effects_section(float fp, bool& use_3d_effect, bool& use_map_effect);
void draw_sound_section(float sp, bool& disable_sound, std::uint32_t& sample_rate, std::uint32_t& bit_depth,
                        std::uint32_t& channels);
void draw_screenshot_section(float sp, float fp, std::uint32_t& screenshot_format, std::uint32_t& jpeg_quality);
void draw_qol_section(float sp, std::int32_t& fps_limit, bool& save_last_password, bool& disable_shadow_overlay);

}  // namespace settings::ui
