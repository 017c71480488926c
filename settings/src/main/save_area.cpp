// Save, Cancel and the error popup.
#include "settings/src/main/save_area.h"

#include <imgui.h>

namespace settings::ui {
namespace {

constexpr const char* kPopupName = "Error";
constexpr const char* kPopupLead = "Unfortunately, not all settings were saved successfully.\n\n";

// Shows the newest failure text; "Close" drops it, and the popup comes back
// with the next older one in a later frame.
void draw_error_popup(AppState& state) {
  ImGui::SetNextWindowSize(ImVec2(300.0f, 0.0f), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(kPopupName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextWrapped("%s", kPopupLead);
    ImGui::TextUnformatted("Error Message:");
    ImGui::TextWrapped("%s", state.save_errors.back().c_str());
    ImGui::NewLine();
    if (ImGui::Button("Close")) {
      ImGui::CloseCurrentPopup();
      state.save_errors.pop_back();
    }
    ImGui::EndPopup();
  }
  // Also in the frame that removed the last text: a popup opened with nothing
  // left to show is never drawn.
  ImGui::OpenPopup(kPopupName);
}

}  // namespace

void draw_save_area(AppState& state, float sp, bool& run, const SaveFunction& save) {
  if (!state.save_errors.empty()) {
    draw_error_popup(state);
  }

  const float avail = ImGui::GetContentRegionAvail().x;
  // "Save" is drawn first but stands to the right, ending at the content edge.
  ImGui::SameLine(avail - 100.0f + sp);
  if (ImGui::Button("Save", ImVec2(100.0f, 28.0f))) {
    // Runs to its end inside this frame.
    std::vector<std::string> failures = save(state.settings);
    if (failures.empty()) {
      run = false;
    } else {
      for (std::string& failure : failures) {
        state.save_errors.push_back(std::move(failure));
      }
    }
  }

  ImGui::SameLine(avail - 100.0f - 80.0f + sp * 0.5f);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.32f, 0.32f, 0.32f, 1.0f));
  if (ImGui::Button("Cancel", ImVec2(80.0f, 28.0f))) {
    run = false;
  }
  ImGui::PopStyleColor(1);
}

}  // namespace settings::ui
