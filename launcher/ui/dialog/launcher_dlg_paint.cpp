// CLauncherDlg's paint step and DrawButton, as lists of draw operations.
#include <algorithm>

#include "launcher/ui/dialog/launcher_dlg.h"

namespace {

// The rectangle stays at its default: a picture is placed by its top left corner alone.
DrawOp Bitmap(int picture, int x, int y) {
  DrawOp op;
  op.kind = DrawOp::Kind::kBitmap;
  op.picture = picture;
  op.x = x;
  op.y = y;
  return op;
}

DrawOp Label(const SkinText& label, DrawOp::Font font, COLORREF shadow) {
  DrawOp op;
  op.kind = DrawOp::Kind::kLabel;
  op.rect = label.rect;
  op.text = label.szText;
  op.font = font;
  op.shadow = shadow;
  op.color = kLabelColor;
  op.format = 0;
  return op;
}

// A bar's segments left to right; never more than a full bar.
void AddBar(DrawList& ops, const SkinBar& bar, int picture) {
  // The clamp covers a value past its maximum as well as a negative one: a total bar of 60
  // segments set to 300 percent still gives 60. nCount must not be negative, since std::clamp
  // needs its lower bound to be the smaller one.
  const std::int64_t segments = std::clamp<std::int64_t>(bar.Segments(), 0, bar.nCount);
  for (std::int64_t i = 0; i < segments; ++i) {
    ops.push_back(Bitmap(picture, bar.rect.left + static_cast<int>(bar.nStep * i), bar.rect.top));
  }
}

bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

}  // namespace

// The list runs from bottom to top: frame and background come first, because whatever is drawn
// before them would be covered.
DrawList CLauncherDlg::Paint() const {
  DrawList ops;
  DrawOp frame;
  frame.kind = DrawOp::Kind::kFrame;
  frame.rect = kClientRect;
  ops.push_back(frame);

  DrawOp background;
  background.kind = DrawOp::Kind::kBackground;
  background.picture = IDR_BACKGROUND_JPG;
  background.rect = kClientRect;
  ops.push_back(background);

  AddBar(ops, m_barFile, IDB_FILE_SEGMENT);
  AddBar(ops, m_barTotal, IDB_TOTAL_SEGMENT);

  // The state is read once, so a worker changing it during the loop cannot give a mix of two
  // states' buttons.
  const bool running = State() == STATE_RUNNING;
  for (int i = 0; i < BTN_COUNT; ++i) {
    const SkinButton& button = m_btn[i];
    if (running && i != BTN_EXIT) continue;
    // A button taken away (empty rectangle) is not painted at the corner.
    if (button.bDisabled || IsEmpty(button.rect)) continue;
    const ButtonLayout& layout = kButtonLayout[i];
    // Pressed wins over hover when both flags are set.
    const int picture = button.bPressed ? layout.pressed : button.bHover ? layout.hover : layout.normal;
    ops.push_back(Bitmap(picture, button.rect.left, button.rect.top));
  }

  ops.push_back(Label(m_txtVersion, DrawOp::Font::kLabel, kLabelShadow));
  ops.push_back(Label(m_txtSpeed, DrawOp::Font::kLabel, kLabelShadow));
  ops.push_back(Label(m_txtStatus, DrawOp::Font::kLabel, kLabelShadow));
  ops.push_back(Label(m_txtCard, DrawOp::Font::kAdapter, kAdapterShadow));
  ops.push_back(Label(m_txtDriver, DrawOp::Font::kAdapter, kAdapterShadow));
  return ops;
}

// Unlike Paint, this still gives a disabled button its pressed or hover picture, only without the
// normal one beneath. An enabled, hovered button gives two bitmaps, normal then hover; a disabled,
// pressed one gives just the pressed bitmap.
DrawList CLauncherDlg::DrawButton(int index) const {
  DrawList ops;
  if (index < 0 || index >= BTN_COUNT) return ops;
  if (State() == STATE_RUNNING && index != BTN_EXIT) return ops;
  const SkinButton& button = m_btn[index];
  if (IsEmpty(button.rect)) return ops;
  const ButtonLayout& layout = kButtonLayout[index];
  const int x = button.rect.left;
  const int y = button.rect.top;
  if (!button.bDisabled) ops.push_back(Bitmap(layout.normal, x, y));
  if (button.bPressed) {
    ops.push_back(Bitmap(layout.pressed, x, y));
  } else if (button.bHover) {
    ops.push_back(Bitmap(layout.hover, x, y));
  }
  return ops;
}
