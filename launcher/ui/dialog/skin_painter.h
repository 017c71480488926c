// Executes the main window's draw operations with the skin.
//
// Implements: SkinPainter, which holds the window's skin for its whole life
// (the background picture, the segment and button bitmaps, the label and
// adapter fonts) and draws a DrawList on a Cairo context of the whole X
// window: the frame in window pixels, everything else in client pixels
// (translated by the 3-pixel frame).
//
// Does not implement: deciding what to draw (CLauncherDlg::Paint does) or
// clipping to what was invalidated (the context's clip already is).
#pragma once

#include <map>

#include "launcher/ui/dialog/draw_ops.h"
#include "launcher/ui/skin/picture.h"
#include "launcher/ui/skin/skin_bitmap.h"
#include "launcher/ui/skin/skin_font.h"

typedef struct _cairo cairo_t;

class SkinPainter {
 public:
  SkinPainter() = default;
  SkinPainter(const SkinPainter&) = delete;
  SkinPainter& operator=(const SkinPainter&) = delete;

  // The background, the segments, the buttons' pictures in the window's
  // order. A missing picture draws nothing (the background's absence is
  // reported by its own box).
  void Load();
  // Registers the launcher's fonts with fontconfig and makes the label and
  // adapter fonts, once. The first label with a text does it, so that the
  // first frame (no texts yet) does not wait for fontconfig; call it before
  // anything else draws with the launcher's fonts (the browser's drawn page).
  void EnsureFonts();
  // CR covers the X window, origin at its top-left corner.
  void Execute(cairo_t* cr, const DrawList& ops);

 private:
  void Frame(cairo_t* cr, const RECT& client);

  CPicture background_;
  std::map<int, SkinBitmap> bitmaps_;
  bool fonts_made_ = false;
  SkinFont label_font_;
  SkinFont adapter_font_;
};
