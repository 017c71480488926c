// What one paint of the main window draws, as a list.
//
// Implements: DrawOp, one drawing step in client pixels (the background
// picture stretched into a rectangle, a bitmap copied at its own size, a
// shadowed label, the window frame), and DrawList. The dialog's paint step
// produces the list; the GTK window executes it with the skin holders; tests
// compare it.
//
// Does not implement: executing the steps (skin_painter.h).
#pragma once

#include <string>
#include <vector>

#include "launcher/ui/skin/geometry.h"

struct DrawOp {
  enum class Kind {
    kFrame,       // the 3-pixel frame around RECT (the client rectangle)
    kBackground,  // picture PICTURE stretched into RECT
    kBitmap,      // bitmap PICTURE copied at its own size to (X, Y)
    kLabel,       // TEXT with a shadow, clipped to RECT
  };
  enum class Font { kNone, kLabel, kAdapter };

  Kind kind = Kind::kBitmap;
  int picture = 0;
  int x = 0, y = 0;
  RECT rect{};
  std::string text;
  Font font = Font::kNone;
  COLORREF shadow = 0;
  COLORREF color = 0;
  unsigned format = 0;

  bool operator==(const DrawOp&) const = default;
};

using DrawList = std::vector<DrawOp>;

// The frame's three rings, outermost first.
inline constexpr COLORREF kFrameColors[3] = {RGB(6, 10, 20), RGB(74, 98, 138), RGB(18, 28, 48)};
// Label colours.
inline constexpr COLORREF kLabelShadow = RGB(0, 42, 76);
inline constexpr COLORREF kAdapterShadow = RGB(67, 80, 149);
inline constexpr COLORREF kLabelColor = RGB(255, 255, 255);
