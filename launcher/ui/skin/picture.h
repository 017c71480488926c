// A picture of the skin (the window background), decoded once and drawn
// stretched into a rectangle.
//
// Implements: CPicture on GdkPixbuf (JPEG, PNG, GIF, ...) and Cairo: loading
// from the launcher's resources or from memory, drawing into a rectangle, and
// the error boxes (caption "CPicture Error") where a resource is missing or no
// memory is left. The picture is kept as a Cairo surface, so a paint only
// copies or scales it. A pixbuf's size is in pixels already, so m_nWidth and
// m_nHeight are the picture's own size.
// Does not implement: animation (a GIF shows its first frame), pictures that
// change after loading, boxes for data that does not decode (that is
// reported on standard error and leaves no picture).
#pragma once

#include <cstddef>

#include "launcher/ui/skin/geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _GtkWindow GtkWindow;

class CPicture {
 public:
  CPicture() = default;
  virtual ~CPicture();
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;

  // Loads resource NUMBER of TYPE (e.g. "JPG") in the user's language. A
  // missing resource shows "FindResource() Failed\t". False when no picture
  // resulted; the size fields are then 0.
  bool LoadFromResource(int number, const char* type);
  // Decodes SIZE bytes at DATA, replacing any picture held. False when they
  // do not decode; "Can not allocate enough memory\t" when memory ran out.
  bool LoadFromMemory(const void* data, std::size_t size);
  // Draws the whole picture stretched into RECT on CR. False with no
  // context or no picture; "Can not allocate enough memory\t" and false when
  // drawing fails. An empty rectangle draws nothing.
  bool Draw(cairo_t* cr, const RECT& rect);
  // Drops the picture and zeroes the size fields.
  void FreePicture();

  // The window that owns the error boxes (null: none). The dialog sets it.
  static void SetBoxOwner(GtkWindow* owner);

  int m_nHeight = 0;
  int m_nWidth = 0;
  std::size_t m_nSize = 0;  // bytes of the resource data

 private:
  cairo_surface_t* m_pPicture = nullptr;
};
