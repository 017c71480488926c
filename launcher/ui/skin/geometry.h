// Rectangles, points and colours of the skinned window, as the window code
// writes them.
//
// Implements: RECT (client pixels; right and bottom lie outside), COLORREF
// with RGB (0x00BBGGRR, red in the lowest byte) and PtInRect.
// Does not implement: the rest of the Windows geometry helpers (unions,
// offsets, ...), which the window does not use.
#pragma once

#include <cstdint>

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr bool operator==(const RECT&) const = default;
};

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>(r & 0xFF) | static_cast<COLORREF>(g & 0xFF) << 8 |
         static_cast<COLORREF>(b & 0xFF) << 16;
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>(c >> 8 & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>(c >> 16 & 0xFF); }

// Whether (X, Y) lies inside R: left <= x < right and top <= y < bottom.
constexpr bool PtInRect(const RECT& r, int x, int y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}
