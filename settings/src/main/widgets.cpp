// help_marker and value_combo on Dear ImGui.
#include "settings/src/main/widgets.h"

#include <imgui.h>

namespace settings::ui {

void help_marker(const char* marker, const char* tooltip) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  ImGui::TextUnformatted(marker);
  // Popped before the tooltip is built, so the tooltip's text keeps the normal colour.
  ImGui::PopStyleColor(1);
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(tooltip);
    ImGui::EndTooltip();
  }
}

bool value_combo(const char* identifier, std::uint32_t& index, const std::vector<std::string>& display_texts) {
  // With three texts, index 3 or more gives an empty preview instead of reading past the end.
  const char* preview = index < display_texts.size() ? display_texts[index].c_str() : "";
  if (!ImGui::BeginCombo(identifier, preview, ImGuiComboFlags_None)) {
    return false;
  }
  const std::uint32_t current = index;
  bool changed = false;
  for (std::uint32_t i = 0; i < display_texts.size(); ++i) {
    // The text is also the entry's ImGui ID, so texts within one list must differ.
    if (ImGui::Selectable(display_texts[i].c_str(), i == index)) {
      index = i;
      // Also set when the entry already chosen is picked again.
      changed = true;
    }
    if (i == current) {
      ImGui::SetItemDefaultFocus();
    }
  }
  ImGui::EndCombo();
  return changed;
}

}  // namespace settings::ui
