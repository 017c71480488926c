// Test fixture: the settings form drawn in Dear ImGui frames without a window
// or renderer, with the real font and the default style, and a simulated
// mouse. Also finds what was drawn: windows by name and filled rectangles of
// one colour in a window's draw list.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "settings/src/main/form.h"
#include "settings/src/support/font.h"
#include "settings/src/support/frame_loop.h"
#include "settings/src/support/title.h"

namespace settings::ui::testing {

class HeadlessFrame {
 public:
  static constexpr float kWidth = 400.0f;
  static constexpr float kHeight = 572.0f;

  HeadlessFrame() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    add_form_font(1.0);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));  // no renderer: any id
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.ClipboardUserData = &text_;
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) += text; };
    title_ = unscramble_text(TITLE_BLOCK, TITLE_KEY);
  }
  ~HeadlessFrame() { ImGui::DestroyContext(); }
  HeadlessFrame(const HeadlessFrame&) = delete;
  HeadlessFrame& operator=(const HeadlessFrame&) = delete;

  // One frame as the frame loop draws it. Returns the run flag; text() is
  // then every text the frame drew.
  bool frame(AppState& state, const SaveFunction& save) {
    ImGui::NewFrame();
    // Dear ImGui's text capture ends at the End of each top-level window (the
    // popup's included) and hands what it caught to the clipboard hook.
    text_.clear();
    ImGui::LogToClipboard();
    state.style_snapshot = ImGui::GetStyle();
    bool run = true;
    const FormDrawer drawer = [&save](AppState& s, ImVec2 spacing, bool& r) { draw_settings_form(s, spacing, r, save); };
    draw_form_window(title_.c_str(), ImVec2(kWidth, kHeight), state, drawer, run);
    ImGui::LogFinish();
    ImGui::Render();
    return run;
  }

  const std::string& text() const { return text_; }

  // Moves the mouse to P, presses and releases the left button: three frames.
  // Returns false when any of them cleared the run flag.
  bool click(ImVec2 p, AppState& state, const SaveFunction& save) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    bool run = frame(state, save);
    io.MouseDown[0] = true;
    run = frame(state, save) && run;
    io.MouseDown[0] = false;
    run = frame(state, save) && run;
    return run;
  }

  void move_mouse_away() { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }

  ImGuiWindow* main_window() const { return ImGui::FindWindowByName(title_.c_str()); }

  // A box of the form, by the text its identifier was made from.
  ImGuiWindow* box(const char* name) const {
    ImGuiWindow* parent = main_window();
    const ImGuiID id = ImHashStr(name, 0, parent->ID);
    const std::string child_name = std::string(parent->Name) + "/" + hex(id);
    return ImGui::FindWindowByName(child_name.c_str());
  }

  // The window of the modal popup, when it was drawn and shown this frame.
  static ImGuiWindow* visible_popup(const char* name) {
    ImGuiWindow* popup = ImGui::FindWindowByName(name);
    return popup != nullptr && popup->Active && !popup->Hidden ? popup : nullptr;
  }

  static ImU32 style_color(ImGuiCol color) { return ImGui::GetColorU32(color); }

  // Axis-aligned filled rectangles of COLOR drawn into WINDOW this frame
  // (Dear ImGui writes each as four vertices in a row; glyphs are such
  // rectangles too).
  static std::vector<ImRect> filled_rects(const ImGuiWindow* window, ImU32 color) {
    std::vector<ImRect> rects;
    const ImVector<ImDrawVert>& v = window->DrawList->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
      const ImVec2 a = v[i].pos, b = v[i + 1].pos, c = v[i + 2].pos, d = v[i + 3].pos;
      const bool same_color = v[i].col == color && v[i + 1].col == color && v[i + 2].col == color &&
                              v[i + 3].col == color;
      if (same_color && a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x && a.x < b.x && a.y < c.y) {
        rects.emplace_back(a, c);
        i += 3;
      }
    }
    return rects;
  }

 private:
  static std::string hex(ImGuiID id) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", id);
    return text;
  }

  std::string title_;
  std::string text_;
};

}  // namespace settings::ui::testing
