// Layout and widgets of the settings form, drawn in headless frames with the
// real font and the default style.
#include "settings/src/main/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "settings/src/main/headless_frame.h"

namespace settings::ui {
namespace {

using testing::HeadlessFrame;

std::vector<std::string> nothing_fails(const Settings&) { return {}; }

class FormTest : public ::testing::Test {
 protected:
  // Two frames: the first places the windows, the second draws them settled.
  void draw() {
    frame_.frame(state_, nothing_fails);
    frame_.frame(state_, nothing_fails);
  }

  ImRect box_rect(const char* name) {
    ImGuiWindow* box = frame_.box(name);
    EXPECT_NE(box, nullptr) << name;
    return box != nullptr ? box->Rect() : ImRect();
  }

  HeadlessFrame frame_;
  AppState state_;
};

TEST_F(FormTest, BoxesMeasureAsLaidOut) {
  draw();
  struct Case {
    const char* name;
    float x, w, h;
  };
  const Case cases[] = {
      {"Display Settings", 8, 192, 118},    {"Effect Settings", 208, 184, 118},
      {"Sound Settings", 8, 192, 188},      {"Screenshot Settings", 208, 184, 188},
      {"QoL Settings", 8, 384, 118},
  };
  for (const Case& c : cases) {
    const ImRect r = box_rect(c.name);
    EXPECT_FLOAT_EQ(r.Min.x, c.x) << c.name;
    EXPECT_FLOAT_EQ(r.GetWidth(), c.w) << c.name;
    EXPECT_FLOAT_EQ(r.GetHeight(), c.h) << c.name;
  }
  // Rows side by side, one above the other.
  EXPECT_FLOAT_EQ(box_rect("Display Settings").Min.y, box_rect("Effect Settings").Min.y);
  EXPECT_FLOAT_EQ(box_rect("Sound Settings").Min.y, box_rect("Screenshot Settings").Min.y);
  EXPECT_GT(box_rect("Sound Settings").Min.y, box_rect("Display Settings").Max.y);
  EXPECT_GT(box_rect("QoL Settings").Min.y, box_rect("Sound Settings").Max.y);
}

TEST_F(FormTest, SecondHeadingOfARowStartsAt216) {
  draw();
  const ImGuiWindow* window = frame_.main_window();
  const float first_box_top = box_rect("Display Settings").Min.y;
  // Glyphs of the first row right of the middle belong to "Effects".
  float left = FLT_MAX;
  for (const ImRect& glyph : HeadlessFrame::filled_rects(window, HeadlessFrame::style_color(ImGuiCol_Text))) {
    if (glyph.Max.y <= first_box_top && glyph.Min.x > 200.0f) {
      left = std::min(left, glyph.Min.x);
    }
  }
  const ImFontGlyph* e = ImGui::GetFont()->FindGlyph('E');
  EXPECT_NEAR(left - e->X0, 216.0f, 0.5f);
}

TEST_F(FormTest, ButtonsSitAtTheBottomRight) {
  draw();
  const ImGuiWindow* window = frame_.main_window();
  const auto cancel = HeadlessFrame::filled_rects(window, ImGui::ColorConvertFloat4ToU32(ImVec4(0.32f, 0.32f, 0.32f, 1.0f)));
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_FLOAT_EQ(cancel[0].Min.x, 208.0f);
  EXPECT_FLOAT_EQ(cancel[0].Max.x, 288.0f);
  EXPECT_FLOAT_EQ(cancel[0].GetHeight(), 28.0f);

  std::vector<ImRect> save;
  for (const ImRect& r : HeadlessFrame::filled_rects(window, HeadlessFrame::style_color(ImGuiCol_Button))) {
    if (r.Min.y == cancel[0].Min.y) save.push_back(r);
  }
  ASSERT_EQ(save.size(), 1u);
  EXPECT_FLOAT_EQ(save[0].Min.x, 292.0f);
  EXPECT_FLOAT_EQ(save[0].Max.x, 392.0f);
  EXPECT_FLOAT_EQ(save[0].GetHeight(), 28.0f);

  // Below the last box, and the whole form fits without scrolling.
  EXPECT_GT(cancel[0].Min.y, box_rect("QoL Settings").Max.y);
  EXPECT_LE(cancel[0].Max.y, HeadlessFrame::kHeight - 8.0f);
  EXPECT_EQ(window->ScrollMax.y, 0.0f);
  EXPECT_FALSE(window->ScrollbarY);
}

// Frames of the input fields in the display box (checkbox squares are
// square, the fields are wider than high).
std::vector<ImRect> field_frames(const ImGuiWindow* box) {
  std::vector<ImRect> fields;
  for (const ImRect& r : HeadlessFrame::filled_rects(box, HeadlessFrame::style_color(ImGuiCol_FrameBg))) {
    if (r.GetWidth() > r.GetHeight() + 1.0f) fields.push_back(r);
  }
  return fields;
}

TEST_F(FormTest, CustomResolutionShowsTwoFields78Wide) {
  state_.settings.custom_resolution = true;
  draw();
  const auto fields = field_frames(frame_.box("Display Settings"));
  ASSERT_EQ(fields.size(), 2u);
  for (const ImRect& f : fields) {
    EXPECT_FLOAT_EQ(f.GetWidth(), 78.0f);
    EXPECT_FLOAT_EQ(f.Min.y, fields[0].Min.y);  // one line
  }
  EXPECT_FLOAT_EQ(fields[0].Min.x, 16.0f);

  // Back to the presets: the combo, full width, shows the preset chosen before.
  state_.settings.custom_resolution = false;
  state_.settings.resolution_preset = 1;
  draw();
  const ImGuiWindow* box = frame_.box("Display Settings");
  const auto combo = field_frames(box);
  ASSERT_EQ(combo.size(), 1u);
  EXPECT_FLOAT_EQ(combo[0].Min.x, 16.0f);
  // Preview part; the arrow square of one frame height closes the 176 units.
  EXPECT_FLOAT_EQ(combo[0].Max.x + ImGui::GetFrameHeight(), 16.0f + 176.0f);
}

TEST_F(FormTest, ClickingTheRadioButtonsSwitchesTheResolutionMode) {
  draw();
  const ImGuiWindow* box = frame_.box("Display Settings");
  ASSERT_EQ(field_frames(box).size(), 1u);  // the preset combo
  const float combo_y = field_frames(box)[0].GetCenter().y;
  // "Custom" stands right of "Presets" on the line above the combo.
  const float radio_y = combo_y - ImGui::GetFrameHeightWithSpacing();
  frame_.click(ImVec2(box->Pos.x + 120.0f, radio_y), state_, nothing_fails);
  EXPECT_TRUE(state_.settings.custom_resolution);
  EXPECT_EQ(field_frames(frame_.box("Display Settings")).size(), 2u);
  frame_.click(ImVec2(box->Pos.x + 16.0f, radio_y), state_, nothing_fails);
  EXPECT_FALSE(state_.settings.custom_resolution);
}

TEST_F(FormTest, ComboChoiceRepairsAnIndexOutsideItsList) {
  state_.settings.jpeg_quality = 7;
  draw();
  const ImGuiWindow* box = frame_.box("Screenshot Settings");
  const auto combos = field_frames(box);
  ASSERT_EQ(combos.size(), 2u);  // "File Format", "JPEG Quality"
  const ImRect quality = combos[1];
  frame_.click(quality.GetCenter(), state_, nothing_fails);
  // The list opens below the combo: entries one text line apart.
  const float line = ImGui::GetTextLineHeightWithSpacing();
  frame_.click(ImVec2(quality.GetCenter().x, quality.Max.y + 4.0f + line * 1.5f), state_, nothing_fails);
  EXPECT_EQ(state_.settings.jpeg_quality, 1u);  // "Medium"
}

// Bounds of the glyphs of COLOR in WINDOW on the text line around Y (or on
// the first line when Y is negative).
ImRect glyphs(const ImGuiWindow* window, ImU32 color, float y = -1.0f) {
  auto rects = HeadlessFrame::filled_rects(window, color);
  ImRect bounds(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  if (rects.empty()) return bounds;
  if (y < 0.0f) y = rects[0].GetCenter().y;
  for (const ImRect& r : rects) {
    if (std::abs(r.GetCenter().y - y) < 7.0f) bounds.Add(r);
  }
  return bounds;
}

TEST_F(FormTest, MarkersShowTheirTooltipsAndTheCaptionIsPlainText) {
  draw();
  const ImGuiWindow* qol = frame_.box("QoL Settings");
  const ImU32 disabled = HeadlessFrame::style_color(ImGuiCol_TextDisabled);
  const ImRect fps_marker = glyphs(qol, disabled);
  auto markers = HeadlessFrame::filled_rects(qol, disabled);
  const ImRect password_marker = glyphs(qol, disabled, markers.back().GetCenter().y);
  ASSERT_GT(password_marker.Min.y, fps_marker.Max.y);
  const ImRect caption = glyphs(qol, HeadlessFrame::style_color(ImGuiCol_Text), password_marker.GetCenter().y);
  ASSERT_GT(caption.Min.x, password_marker.Max.x);

  const std::string fps_tip = "This is the maximum FPS that the game will run at.";
  const std::string password_tip = "This setting will save the last password without encryption.";
  struct Case {
    const char* what;
    ImVec2 at;
    bool fps, password;
  };
  const Case cases[] = {
      {"(?)", fps_marker.GetCenter(), true, false},
      {"(!)", password_marker.GetCenter(), false, true},
      {"caption", caption.GetCenter(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImGui::GetIO().MousePos = c.at;
    draw();
    EXPECT_EQ(frame_.text().find(fps_tip) != std::string::npos, c.fps);
    EXPECT_EQ(frame_.text().find(password_tip) != std::string::npos, c.password);
  }
  frame_.click(caption.GetCenter(), state_, nothing_fails);
  EXPECT_FALSE(state_.settings.save_last_password);
}

}  // namespace
}  // namespace settings::ui
