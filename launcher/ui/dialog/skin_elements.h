// The elements of the skinned main window and where they sit.
//
// Implements: SkinText (a label), SkinBar (a segmented bar and its segment
// count), SkinButton (a picture button's flags), the button indexes, and
// the fixed layout of every element in client pixels with its pictures.
//
// Does not implement: drawing (launcher_dlg_paint.cpp turns the elements into
// draw operations) or the pictures themselves (launcher/res).
#pragma once

#include <cstdint>

#include "launcher/res/resource_ids.h"
#include "launcher/ui/skin/geometry.h"

// A text label: a fixed text buffer and the label's rectangle.
struct SkinText {
  char szText[1024] = {};
  RECT rect{};

  // Copies at most 1023 bytes of TEXT (null: empty) and a NUL.
  void SetText(const char* text);
};

// A segmented progress bar.
struct SkinBar {
  std::int32_t nValue = 0;
  std::int32_t nMax = 0;
  std::int32_t nStep = 0;   // pixels between segment origins
  std::int32_t nCount = 0;  // segments of a full bar
  RECT rect{};

  // count * value / max in integer arithmetic, 0 when max is 0. The product
  // is taken in 64 bits, so no value overflows it.
  std::int64_t Segments() const;
};

// A picture button's state.
struct SkinButton {
  RECT rect{};
  bool bHover = false;     // the mouse is over it
  bool bPressed = false;   // pressed, or highlighted
  bool bDisabled = false;
};

enum ButtonIndex { BTN_EXIT = 0, BTN_GAME_START = 1, BTN_CHECK_FILES = 2, BTN_OPTION = 3, BTN_COUNT = 4 };

// The client area, inside the 3-pixel frame.
inline constexpr int kClientWidth = 532;
inline constexpr int kClientHeight = 558;
inline constexpr int kFrameWidth = 3;
inline constexpr RECT kClientRect{0, 0, kClientWidth, kClientHeight};
// The notice browser, in client pixels.
inline constexpr RECT kBrowserRect{13, 26, 13 + 507, 26 + 347};

inline constexpr RECT kTotalBarRect{22, 409, 383, 420};
inline constexpr RECT kFileBarRect{22, 396, 383, 403};
inline constexpr RECT kVersionRect{407, 8, 527, 24};
inline constexpr RECT kStatusRect{19, 375, 444, 390};
inline constexpr RECT kSpeedRect{445, 375, 514, 390};
inline constexpr RECT kCardRect{210, 485, 508, 500};
inline constexpr RECT kDriverRect{210, 501, 508, 526};

struct ButtonLayout {
  RECT rect;
  int normal, hover, pressed;  // picture numbers
};
inline constexpr ButtonLayout kButtonLayout[BTN_COUNT] = {
    {{272, 429, 385, 456}, IDB_EXIT_NORMAL, IDB_EXIT_HOVER, IDB_EXIT_PRESSED},
    {{397, 395, 514, 456}, IDB_START_NORMAL, IDB_START_HOVER, IDB_START_PRESSED},
    {{22, 429, 135, 456}, IDB_CHECK_NORMAL, IDB_CHECK_HOVER, IDB_CHECK_PRESSED},
    {{147, 429, 260, 456}, IDB_OPTION_NORMAL, IDB_OPTION_HOVER, IDB_OPTION_PRESSED},
};
