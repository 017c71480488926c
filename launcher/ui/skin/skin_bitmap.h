// A bitmap of the skin (a bar segment or a button picture), ready for copying.
//
// Implements: SkinBitmap, which loads a "BITMAP" resource of the launcher (a
// PNG) in the user's language into a Cairo image surface, and BitBlt, which
// copies the whole bitmap at its own size, as a source copy (the pictures
// are opaque and replace what was there).
// Does not implement: partial copies, raster operations other than a plain
// copy, bitmaps from files. A missing or undecodable bitmap shows no box: the
// holder stays empty (0 x 0) and copies of it draw nothing.
#pragma once

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class SkinBitmap {
 public:
  SkinBitmap() = default;
  ~SkinBitmap();
  SkinBitmap(const SkinBitmap&) = delete;
  SkinBitmap& operator=(const SkinBitmap&) = delete;

  // Replaces the bitmap held with resource NUMBER.
  void Load(int number);
  void Free();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The bitmap, or null when none is held.
  cairo_surface_t* Surface() const { return surface_; }

 private:
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// Copies BITMAP to (X, Y) on CR at its own size; nothing when it is empty.
void BitBlt(cairo_t* cr, int x, int y, const SkinBitmap& bitmap);
