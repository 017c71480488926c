// The settings form on Dear ImGui. All sizes are logical units; with the
// default style the boxes are 192 x 118 and 184 x 118, 192 x 188 and
// 184 x 188, and 384 x 118, each heading sp right of its box's left edge.
#include "settings/src/main/form.h"

#include <string>
#include <vector>

#include "settings/src/main/widgets.h"
#include "settings/src/settings/settings.h"

namespace settings::ui {
namespace {

// The "\n" breaks the tooltip into two lines. The form test looks for the first sentence word for
// word, so a change of wording has to be made there too.
constexpr const char* kFpsTooltip =
    "This is the maximum FPS that the game will run at.\nValues above 60 may cause visual artifacts.";
// The compiler joins the adjacent literals into one string, so the only line break in the tooltip
// is the "\n".
constexpr const char* kPasswordTooltip =
    "This setting will save the last password without encryption.\nOnly use if you know your computer won't get "
    "compromised.";

// Measured from the cursor to the right edge of the content, so the answer depends on when it is
// asked: at the left edge of the default form it is 384, and after a SameLine it is less.
float avail_width() { return ImGui::GetContentRegionAvail().x; }

// Draws TEXT as it stands; a "%" in it is not read as a format.
void heading(const char* text) { ImGui::TextUnformatted(text); }

// A bordered child window; SECTION draws into it only when it is visible.
template <typename Section>
void box(const char* name, ImVec2 size, Section&& section) {
  if (ImGui::BeginChild(ImGui::GetID(name), size, true, ImGuiWindowFlags_None)) {
    section();
  }
  // Dear ImGui wants EndChild after every BeginChild, even one that returned false, so this stays
  // outside the condition.
  ImGui::EndChild();
}

// Width of the box being drawn.
float box_width() { return ImGui::GetWindowSize().x; }

// Formats VALUES in their own order, so that text i names entry i; the combos store a position in
// the list, not the value shown. The texts are built anew in each frame and live only until the
// combo call that takes them ends.
template <typename Values, typename Format>
std::vector<std::string> display_texts(const Values& values, Format&& format) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const auto& value : values) {
    texts.push_back(format(value));
  }
  return texts;
}

}  // namespace

// Both resolution modes keep their values: switching only flips CUSTOM_RESOLUTION, so the preset
// chosen earlier is back when the user returns to the presets.
void draw_display_section(float sp, bool& full_screen, bool& custom_resolution, std::uint32_t& resolution_preset,
                          std::uint32_t& custom_width, std::uint32_t& custom_height) {
  const float box_w = box_width();
  // 192 - 2 * 8 = 176 with the default style, the box less one spacing at either side.
  ImGui::PushItemWidth(box_w - 2.0f * sp);
  ImGui::Checkbox("Fullscreen", &full_screen);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::TextUnformatted("Resolution");
  // This form of RadioButton only reports a click, so the flag is set by hand. As that happens
  // before the fields below are chosen, they follow the click in the same frame.
  if (ImGui::RadioButton("Presets", !custom_resolution)) {
    custom_resolution = false;
  }
  ImGui::SameLine();
  if (ImGui::RadioButton("Custom", custom_resolution)) {
    custom_resolution = true;
  }
  if (custom_resolution) {
    // Half the box for each field: 96 - 16 - 2 = 78 with the default style. This width lies on top
    // of the outer one and needs its own PopItemWidth inside the branch.
    ImGui::PushItemWidth(box_w * 0.5f - 2.0f * sp - 2.0f);
    // Text after "##" is not shown but still forms the widget's ID, so the two fields need
    // different labels. Null steps leave out the +/- buttons.
    ImGui::InputScalar("##Custom Resolution Width", ImGuiDataType_U32, &custom_width, nullptr, nullptr, nullptr, 0);
    ImGui::SameLine();
    ImGui::TextUnformatted("x");
    ImGui::SameLine();
    ImGui::InputScalar("##Custom Resolution Height", ImGuiDataType_U32, &custom_height, nullptr, nullptr, nullptr, 0);
    ImGui::PopItemWidth();
  } else {
    value_combo("##Resolution List", resolution_preset,
                display_texts(kResolutionPresets, [](const ResolutionPreset& p) { return std::string(p.label); }));
  }
  ImGui::PopItemWidth();
}

void draw_effects_section(float fp, bool& use_3d_effect, bool& use_map_effect) {
  // Centres the two checkboxes in the 118-unit box (20.5 with the default style).
  ImGui::Dummy(ImVec2(0.0f, fp * 0.5f + (59.0f - (2.0f * fp + 14.0f) * 2.0f)));
  // The two checkboxes are independent: turning effects off neither clears nor disables the map
  // effects.
  ImGui::Checkbox("Enable Effects", &use_3d_effect);
  ImGui::Dummy(ImVec2(0.0f, fp));
  ImGui::Checkbox("Enable Map Effects", &use_map_effect);
}

void draw_sound_section(float sp, bool& disable_sound, std::uint32_t& sample_rate, std::uint32_t& bit_depth,
                        std::uint32_t& channels) {
  ImGui::PushItemWidth(box_width() - 2.0f * sp);
  // The sound widgets stay usable when sound is off.
  ImGui::Checkbox("Disable Sound", &disable_sound);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::TextUnformatted("Sample Rate");
  value_combo("##Sample Rate", sample_rate,
              display_texts(kSampleRates, [](std::uint32_t hz) { return std::to_string(hz) + " Hz"; }));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::TextUnformatted("Bit Depth");
  value_combo("##Bit Depth", bit_depth,
              display_texts(kBitDepths, [](std::uint32_t bits) { return std::to_string(bits) + "bit"; }));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::TextUnformatted("Channels");
  // The caption shows the sum of the pair, while CHANNELS holds the position of the pair in the
  // list.
  value_combo("##Channels", channels, display_texts(kChannelPairs, [](const ChannelPair& pair) {
                return std::to_string(pair.total()) + " Channels";
              }));
  ImGui::PopItemWidth();
}

void draw_screenshot_section(float sp, float fp, std::uint32_t& screenshot_format, std::uint32_t& jpeg_quality) {
  ImGui::PushItemWidth(box_width() - 2.0f * sp);
  ImGui::Dummy(ImVec2(0.0f, 38.0f));
  ImGui::TextUnformatted("File Format");
  value_combo("##File Format", screenshot_format,
              display_texts(kScreenshotFormats, [](std::string_view format) { return std::string(format); }));
  ImGui::Dummy(ImVec2(0.0f, fp));
  // Stays usable whatever format is chosen.
  ImGui::TextUnformatted("JPEG Quality");
  // An index beyond the list, such as 7, is replaced once the user picks an entry: "Medium" stores
  // 1.
  value_combo("##JPEG Quality", jpeg_quality,
              display_texts(kJpegQualities, [](const JpegQuality& q) { return std::string(q.label); }));
  ImGui::PopItemWidth();
}

void draw_qol_section(float sp, std::int32_t& fps_limit, bool& save_last_password, bool& disable_shadow_overlay) {
  ImGui::PushItemWidth(box_width() - 2.0f * sp);
  help_marker("(?)", kFpsTooltip);
  ImGui::SameLine();
  ImGui::TextUnformatted("Custom FPS Limit");
  // Any value is taken; the save refuses caps below 1.
  ImGui::InputScalar("##Custom FPS Limit", ImGuiDataType_S32, &fps_limit, nullptr, nullptr, nullptr, 0);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Box only: the caption is plain text, so clicking it changes nothing.
  ImGui::Checkbox("##Save Last Password", &save_last_password);
  ImGui::SameLine();
  help_marker("(!)", kPasswordTooltip);
  ImGui::SameLine();
  ImGui::TextUnformatted("Save Last Password");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::Checkbox("Disable Orbwane Overlay", &disable_shadow_overlay);
  ImGui::PopItemWidth();
}

// The sections write straight into the settings held by STATE, and the save area is drawn last, so
// it sees the edits of the same frame. The style snapshot must be set before the call, as it is
// read at once.
void draw_settings_form(AppState& state, ImVec2 item_spacing, bool& run, const SaveFunction& save) {
  const float sp = item_spacing.x;
  const float fp = state.style_snapshot->FramePadding.y;
  Settings& s = state.settings;

  // With nothing drawn yet, SameLine only moves the cursor one item spacing to the right, which
  // indents the heading from the edge of the box.
  ImGui::SameLine();
  heading("Display");
  // The offset counts from the window's left edge: 384 / 2 + 3 * 8 = 216, which is 8 right of the
  // second box at 208. The sum relies on the window padding being equal to the item spacing.
  ImGui::SameLine(avail_width() * 0.5f + sp * 3.0f);
  heading("Effects");
  ImGui::Spacing();
  box("Display Settings", ImVec2(avail_width() * 0.5f, 118.0f), [&] {
    draw_display_section(sp, s.full_screen, s.custom_resolution, s.resolution_preset, s.custom_width,
                         s.custom_height);
  });
  ImGui::SameLine();
  // Width 0 takes what is left of the row: 384 - 192 - 8 = 184.
  box("Effect Settings", ImVec2(0.0f, 118.0f), [&] { draw_effects_section(fp, s.use_3d_effect, s.use_map_effect); });
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::NewLine();

  // Goes back to the empty line that NewLine has just made, so this heading gets the same indent
  // as the first.
  ImGui::SameLine();
  heading("Audio");
  ImGui::SameLine(avail_width() * 0.5f + sp * 3.0f);
  heading("Screenshots");
  ImGui::Spacing();
  box("Sound Settings", ImVec2(avail_width() * 0.5f, 188.0f),
      [&] { draw_sound_section(sp, s.disable_sound, s.sample_rate, s.bit_depth, s.channels); });
  ImGui::SameLine();
  box("Screenshot Settings", ImVec2(0.0f, 188.0f),
      [&] { draw_screenshot_section(sp, fp, s.screenshot_format, s.jpeg_quality); });
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::NewLine();

  ImGui::SameLine();
  heading("QoL");
  ImGui::Spacing();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Puts the box on the line of the dummy above, at 8 from the window's edge with the default
  // style. That matches the boxes of the other rows only while item spacing and window padding are
  // equal.
  ImGui::SameLine(sp);
  box("QoL Settings", ImVec2(avail_width(), 118.0f),
      [&] { draw_qol_section(sp, s.fps_limit, s.save_last_password, s.disable_shadow_overlay); });
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::NewLine();

  draw_save_area(state, sp, run, save);
}

}  // namespace settings::ui
