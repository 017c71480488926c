// The settings window's frame loop.
//
// Implements: `run_event_loop` and `render_frame` -- events polled without
// ever waiting, one frame drawn after each batch, the form's full-window
// Dear ImGui window, dropped frames, and the end of the program on a close
// request, Escape or a cleared run flag.
// Does not implement: the form itself, which the caller hands in.
#pragma once

#include <imgui.h>

#include <functional>

#include "settings/src/support/app_state.h"
#include "settings/src/support/shell.h"

namespace settings::ui {

// Draws the form inside the full-window Dear ImGui window; clears RUN to end
// the program after this frame.
using FormDrawer = std::function<void(AppState& state, ImVec2 item_spacing, bool& run)>;

// Runs frames until the window is closed, Escape is pressed or the form
// clears its run flag; then tears the shell down. Nothing is saved here.
// POLL, when set, runs after each batch of events, also while the window is
// minimised.
void run_event_loop(ShellContext context, AppState& state, const FormDrawer& draw_form,
                    const std::function<void()>& poll = {});

// The form's Dear ImGui window: at (0, 0), WIDTH x HEIGHT, reapplied every
// frame, no title bar, not resizable or collapsible, named TITLE. Calls
// DRAW_FORM when the window is visible. Used by the frame loop and by tests
// that draw frames without a renderer.
void draw_form_window(const char* title, ImVec2 size, AppState& state, const FormDrawer& draw_form, bool& run);

}  // namespace settings::ui
