// The embedded font added to Dear ImGui's atlas.
#include "settings/src/support/font.h"

#include <imgui.h>

#include "settings/res/resources.h"
#include "settings/src/settings/system_error.h"

namespace settings::ui {

void add_form_font(double hidpi_factor) {
  const auto data = res::find_resource(res::ResourceType::Font, res::kFontForm);
  if (data.empty()) {
    fatal_stop("The settings window's font is missing from the program file.");
  }
  ImGuiIO& io = ImGui::GetIO();
  io.FontGlobalScale = static_cast<float>(1.0 / hidpi_factor);

  ImFontConfig config;
  config.OversampleH = 2;
  config.OversampleV = 2;
  config.PixelSnapH = true;
  config.FontDataOwnedByAtlas = false;  // static data: the atlas must not free it
  // Dear ImGui takes a non-const pointer but only reads the data when the atlas
  // does not own it.
  void* bytes = const_cast<std::uint8_t*>(data.data());
  const ImFont* font = io.Fonts->AddFontFromMemoryTTF(bytes, static_cast<int>(data.size()),
                                                      static_cast<float>(14.0 * hidpi_factor), &config);
  if (font == nullptr || !io.Fonts->Build()) {
    fatal_stop("The settings window's font could not be read.");
  }
}

}  // namespace settings::ui
