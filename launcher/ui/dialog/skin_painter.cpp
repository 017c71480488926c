// SkinPainter: draw operations on Cairo with the skin holders.
#include "launcher/ui/dialog/skin_painter.h"

#include <cairo.h>

#include "launcher/res/resource_ids.h"
#include "launcher/ui/dialog/skin_elements.h"
#include "launcher/ui/skin/shadow_text.h"

namespace {

// The pictures in the order the window loads them.
constexpr int kBitmapOrder[] = {
    IDB_FILE_SEGMENT,  IDB_TOTAL_SEGMENT,  IDB_EXIT_NORMAL,   IDB_EXIT_HOVER,    IDB_EXIT_PRESSED,
    IDB_START_NORMAL,  IDB_START_HOVER,    IDB_START_PRESSED, IDB_CHECK_NORMAL,  IDB_CHECK_HOVER,
    IDB_CHECK_PRESSED, IDB_OPTION_NORMAL,  IDB_OPTION_HOVER,  IDB_OPTION_PRESSED,
};

void SetColour(cairo_t* cr, COLORREF colour) {
  cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

}  // namespace

void SkinPainter::Load() {
  background_.LoadFromResource(IDR_BACKGROUND_JPG, "JPG");
  for (int number : kBitmapOrder) bitmaps_[number].Load(number);
}

void SkinPainter::EnsureFonts() {
  if (fonts_made_) return;
  fonts_made_ = true;
  RegisterLauncherFonts();
  label_font_.CreateLabelFont();
  adapter_font_.CreateAdapterFont();
}

void SkinPainter::Frame(cairo_t* cr, const RECT& client) {
  // Three one-pixel rings around the client rectangle, outermost first.
  cairo_save(cr);
  cairo_set_line_width(cr, 1.0);
  const int outer_width = client.Width() + 2 * kFrameWidth;
  const int outer_height = client.Height() + 2 * kFrameWidth;
  for (int ring = 0; ring < kFrameWidth; ++ring) {
    SetColour(cr, kFrameColors[ring]);
    cairo_rectangle(cr, ring + 0.5, ring + 0.5, outer_width - 2 * ring - 1, outer_height - 2 * ring - 1);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void SkinPainter::Execute(cairo_t* cr, const DrawList& ops) {
  // What this paint may change, in window pixels: labels and pictures
  // outside it are left out (a run's progress repaints a bar or a label at a
  // time, and a bar is up to 150 segment pictures).
  double clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;
  cairo_clip_extents(cr, &clip_left, &clip_top, &clip_right, &clip_bottom);
  const auto outside_clip = [&](int left, int top, int right, int bottom) {
    return right + kFrameWidth <= clip_left || left + kFrameWidth >= clip_right ||
           bottom + kFrameWidth <= clip_top || top + kFrameWidth >= clip_bottom;
  };
  for (const DrawOp& op : ops) {
    // A label's shadow reaches one pixel further right and down.
    if (op.kind == DrawOp::Kind::kLabel &&
        outside_clip(op.rect.left, op.rect.top, op.rect.right + 1, op.rect.bottom + 1)) {
      continue;
    }
    if (op.kind == DrawOp::Kind::kBitmap) {
      const auto found = bitmaps_.find(op.picture);
      if (found == bitmaps_.end()) continue;
      const SkinBitmap& bitmap = found->second;
      if (outside_clip(op.x, op.y, op.x + bitmap.Width(), op.y + bitmap.Height())) continue;
    }
    if (op.kind == DrawOp::Kind::kFrame) {
      Frame(cr, op.rect);
      continue;
    }
    cairo_save(cr);
    cairo_translate(cr, kFrameWidth, kFrameWidth);
    switch (op.kind) {
      case DrawOp::Kind::kBackground:
        background_.Draw(cr, op.rect);
        break;
      case DrawOp::Kind::kBitmap:
        if (auto found = bitmaps_.find(op.picture); found != bitmaps_.end()) BitBlt(cr, op.x, op.y, found->second);
        break;
      case DrawOp::Kind::kLabel:
        if (op.text.empty()) break;  // draws nothing
        EnsureFonts();
        DrawShadowText(cr, op.font == DrawOp::Font::kAdapter ? adapter_font_ : label_font_, op.text.c_str(),
                       op.rect, op.shadow, op.color, op.format);
        break;
      case DrawOp::Kind::kFrame:
        break;
    }
    cairo_restore(cr);
  }
}
