// "Save", "Cancel" and the "Error" popup, driven with a simulated mouse in
// headless frames and a save function that returns scripted failure texts.
#include "settings/src/main/save_area.h"

#include <gtest/gtest.h>

#include "settings/src/main/headless_frame.h"

namespace settings::ui {
namespace {

using testing::HeadlessFrame;

// A save that records what it was given and returns the next scripted list.
class ScriptedSave {
 public:
  explicit ScriptedSave(std::vector<std::vector<std::string>> results) : results_(std::move(results)) {}
  SaveFunction function() {
    return [this](const Settings& settings) {
      saved_.push_back(settings);
      if (calls_ >= results_.size()) return std::vector<std::string>{};
      return results_[calls_++];
    };
  }
  const std::vector<Settings>& saved() const { return saved_; }

 private:
  std::vector<std::vector<std::string>> results_;
  std::size_t calls_ = 0;
  std::vector<Settings> saved_;
};

class SaveAreaTest : public ::testing::Test {
 protected:
  // Centre of the one filled rectangle of COLOR in WINDOW on the buttons' line.
  ImVec2 button(const ImGuiWindow* window, ImU32 color) {
    const auto rects = HeadlessFrame::filled_rects(window, color);
    for (const ImRect& r : rects) {
      if (r.GetHeight() == 28.0f) return r.GetCenter();
    }
    ADD_FAILURE() << "button not found";
    return ImVec2();
  }

  // Finds both buttons while nothing is hovered.
  void locate_buttons(const SaveFunction& save) {
    frame_.move_mouse_away();
    frame_.frame(state_, save);
    frame_.frame(state_, save);
    save_ = button(frame_.main_window(), HeadlessFrame::style_color(ImGuiCol_Button));
    cancel_ = button(frame_.main_window(), ImGui::ColorConvertFloat4ToU32(ImVec4(0.32f, 0.32f, 0.32f, 1.0f)));
  }

  // Runs frames until the popup shows (at most a few); its "Close" button.
  std::optional<ImVec2> wait_for_popup(const SaveFunction& save) {
    frame_.move_mouse_away();
    for (int i = 0; i < 4; ++i) {
      frame_.frame(state_, save);
      if (const ImGuiWindow* popup = HeadlessFrame::visible_popup("Error")) {
        const auto close = HeadlessFrame::filled_rects(popup, HeadlessFrame::style_color(ImGuiCol_Button));
        if (close.size() != 1u) return std::nullopt;
        return close[0].GetCenter();
      }
    }
    return std::nullopt;
  }

  HeadlessFrame frame_;
  AppState state_;
  ImVec2 save_, cancel_;
};

TEST_F(SaveAreaTest, FailureTextsShowNewestFirstThenTheFormIsBack) {
  struct Case {
    const char* what;
    std::vector<std::string> failures;
    bool ends;                      // the save ends the program
    std::vector<std::string> shown;  // popup texts, in the order shown
  };
  const Case cases[] = {
      {"everything stored", {}, true, {}},
      {"one failure", {"Failed to save TOML configuration file.\nbad"}, false,
       {"Failed to save TOML configuration file.\nbad"}},
      {"two failures",
       {"Failed to save TOML configuration file.\nbad", "Failed to copy one or more UI definition files.\nworse"},
       false,
       {"Failed to copy one or more UI definition files.\nworse", "Failed to save TOML configuration file.\nbad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_ = AppState();
    state_.settings.fps_limit = 0;
    ScriptedSave scripted({c.failures});
    const SaveFunction save = scripted.function();
    locate_buttons(save);

    EXPECT_EQ(frame_.click(save_, state_, save), !c.ends);
    ASSERT_EQ(scripted.saved().size(), 1u);
    EXPECT_EQ(scripted.saved()[0], state_.settings);  // the record as it stands, unchanged
    if (c.ends) {
      EXPECT_FALSE(wait_for_popup(save).has_value());
      continue;
    }
    std::vector<std::string> shown;
    while (const auto close = wait_for_popup(save)) {
      ASSERT_LE(shown.size(), c.failures.size());
      EXPECT_NE(frame_.text().find("Unfortunately, not all settings were saved successfully."), std::string::npos);
      EXPECT_NE(frame_.text().find("Error Message:"), std::string::npos);
      for (const std::string& failure : c.failures) {
        if (frame_.text().find(failure) != std::string::npos) shown.push_back(failure);
      }
      EXPECT_TRUE(frame_.click(*close, state_, save));
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(state_.save_errors.empty());
    EXPECT_EQ(scripted.saved().size(), 1u);  // nothing retried

    // The form reacts again: "Cancel" ends the program.
    EXPECT_FALSE(frame_.click(cancel_, state_, save));
  }
}

TEST_F(SaveAreaTest, SavingAgainReportsAgain) {
  const std::vector<std::string> failure{"Failed to save TOML configuration file.\nbad"};
  ScriptedSave scripted({failure, failure});
  const SaveFunction save = scripted.function();
  locate_buttons(save);
  for (int round = 0; round < 2; ++round) {
    frame_.click(save_, state_, save);
    const auto close = wait_for_popup(save);
    ASSERT_TRUE(close.has_value()) << round;
    frame_.click(*close, state_, save);
    EXPECT_FALSE(wait_for_popup(save).has_value());
  }
  EXPECT_EQ(scripted.saved().size(), 2u);
}

TEST_F(SaveAreaTest, PopupBlocksTheForm) {
  ScriptedSave scripted({std::vector<std::string>{"first", "second"}});
  const SaveFunction save = scripted.function();
  locate_buttons(save);
  const ImVec2 box = frame_.box("Display Settings")->Pos;
  const ImVec2 fullscreen(box.x + 20.0f, box.y + 16.0f);
  // Without the popup that spot toggles "Fullscreen".
  ASSERT_TRUE(frame_.click(fullscreen, state_, save));
  ASSERT_TRUE(state_.settings.full_screen);

  frame_.click(save_, state_, save);
  ASSERT_TRUE(wait_for_popup(save).has_value());
  EXPECT_TRUE(frame_.click(cancel_, state_, save));      // "Cancel" does nothing
  EXPECT_TRUE(frame_.click(save_, state_, save));        // nor does "Save"
  EXPECT_TRUE(frame_.click(fullscreen, state_, save));   // nor the form
  EXPECT_EQ(scripted.saved().size(), 1u);
  EXPECT_TRUE(state_.settings.full_screen);
  EXPECT_EQ(state_.save_errors, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(HeadlessFrame::visible_popup("Error") != nullptr);
}

TEST_F(SaveAreaTest, CancelEndsWithoutSaving) {
  ScriptedSave scripted({});
  const SaveFunction save = scripted.function();
  locate_buttons(save);
  EXPECT_FALSE(frame_.click(cancel_, state_, save));
  EXPECT_TRUE(scripted.saved().empty());
}

}  // namespace
}  // namespace settings::ui
