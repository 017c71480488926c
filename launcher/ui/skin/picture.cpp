/*
 * Turns encoded picture bytes into a Cairo image surface once, then paints that surface scaled
 * into a rectangle. A resource load drops the old picture, looks the bytes up and hands them to
 * LoadFromMemory, which picks a GdkPixbuf loader by signature, decodes, and copies the pixels into
 * a surface the object owns. A failed load leaves no picture, so a later Draw returns false
 * without painting. Missing resources and lack of memory raise a box, whose owner window is shared
 * by all pictures; data that does not decode is reported on stderr.
 */
#include "launcher/ui/skin/picture.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/res/resources.h"
#include "platform/msgbox/msgbox.h"

namespace {

// A plain pointer that takes no reference on the window; the one value serves the boxes of every
// CPicture.
GtkWindow* g_box_owner = nullptr;

void ErrorBox(const char* text) {
  platform::msgbox::show("CPicture Error", text, platform::msgbox::Buttons::kOk,
                         platform::msgbox::Icon::kError, g_box_owner);
}

constexpr const char* kNoMemory = "Can not allocate enough memory\t";

// The pixbuf's pixels as a Cairo image surface (premultiplied alpha, one
// native-endian 32-bit word per pixel). GDK's own conversion wants a display.
cairo_surface_t* SurfaceFromPixbuf(const GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // The copy loop reads one byte per sample and three or four samples per pixel, so other layouts
  // are refused. Null means just that; a failed allocation comes back as a surface in an error
  // state, and the caller tells the two apart.
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      channels != (alpha ? 4 : 3)) {
    return nullptr;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
  const int source_stride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* target = cairo_image_surface_get_data(surface);
  const int target_stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, and the two strides can differ, so each row is found by its own stride.
    // Widening before the multiplication keeps the offset from overflowing int.
    const guchar* in = source + static_cast<std::ptrdiff_t>(y) * source_stride;
    auto* out = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * target_stride);
    for (int x = 0; x < width; ++x, in += channels) {
      const unsigned a = alpha ? in[3] : 255;
      // Scales a sample by alpha, rounded to nearest: c = 200 with a = 128 gives (25600 + 127) /
      // 255 = 100. With a = 255 the sample comes out unchanged.
      auto premultiply = [a](unsigned c) { return (c * a + 127) / 255; };
      out[x] = a << 24 | premultiply(in[0]) << 16 | premultiply(in[1]) << 8 | premultiply(in[2]);
    }
  }
  // The pixels were written straight into the surface's memory, so Cairo has to be told that they
  // changed.
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

CPicture::~CPicture() { FreePicture(); }

void CPicture::SetBoxOwner(GtkWindow* owner) { g_box_owner = owner; }

void CPicture::FreePicture() {
  if (m_pPicture != nullptr) cairo_surface_destroy(m_pPicture);
  m_pPicture = nullptr;
  m_nHeight = 0;
  m_nWidth = 0;
  m_nSize = 0;
}

bool CPicture::LoadFromResource(int number, const char* type) {
  // Freed before the lookup, so a missing resource does not leave the earlier picture on show.
  FreePicture();
  const auto data = launcher::res::Find(type != nullptr ? type : "", number);
  if (data.empty()) {
    ErrorBox("FindResource() Failed\t");
    return false;
  }
  const bool loaded = LoadFromMemory(data.data(), data.size());
  m_nSize = data.size();
  if (m_pPicture == nullptr) {
    m_nHeight = 0;
    m_nWidth = 0;
    return false;
  }
  return loaded;
}

namespace {

// A loader for the picture's own format, known by its first bytes. Left to
// itself the loader asks the desktop's MIME database, which a stripped-down
// environment (XDG_DATA_DIRS without /usr/share) does not have.
GdkPixbufLoader* NewLoaderFor(const unsigned char* data, std::size_t size) {
  struct Signature {
    const char* bytes;
    std::size_t length;
    const char* type;
  };
  static constexpr Signature kSignatures[] = {
      {"\xFF\xD8\xFF", 3, "jpeg"}, {"\x89PNG\r\n\x1A\n", 8, "png"}, {"GIF8", 4, "gif"}};
  for (const Signature& s : kSignatures) {
    // The length test comes first so that memcmp does not read past the end of short data.
    if (size < s.length || std::memcmp(data, s.bytes, s.length) != 0) continue;
    // When GdkPixbuf has no loader for the matched type, the search goes on and ends at the
    // general loader below.
    if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(s.type, nullptr)) return loader;
  }
  return gdk_pixbuf_loader_new();
}

}  // namespace

bool CPicture::LoadFromMemory(const void* data, std::size_t size) {
  if (m_pPicture != nullptr) cairo_surface_destroy(m_pPicture);
  m_pPicture = nullptr;
  m_nHeight = 0;
  m_nWidth = 0;
  if (data == nullptr || size == 0) return false;

  GError* error = nullptr;
  GdkPixbufLoader* loader = NewLoaderFor(static_cast<const unsigned char*>(data), size);
  // At most one of the two calls fills the error: close gets null after a failed write, because a
  // GError that is already set must not be set again.
  bool decoded = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, &error);
  // Closing also reports a picture that ended early; it must run even after a failed write.
  decoded = gdk_pixbuf_loader_close(loader, decoded ? &error : nullptr) && decoded;
  GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr) {
    // Worked out before the error is freed, since the box is shown only after the clean-up.
    const bool no_memory = error != nullptr && error->domain == GDK_PIXBUF_ERROR &&
                           error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    std::fprintf(stderr, "CPicture: the picture (%zu bytes) cannot be decoded: %s\n", size,
                 error != nullptr ? error->message : "no picture in the data");
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    if (no_memory) ErrorBox(kNoMemory);
    return false;
  }

  // The pixbuf belongs to the loader, so its pixels are copied before the loader is released.
  cairo_surface_t* surface = SurfaceFromPixbuf(pixbuf);
  g_object_unref(loader);
  if (surface == nullptr) {
    std::fprintf(stderr, "CPicture: the picture's pixel layout is not 8-bit RGB\n");
    return false;
  }
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    ErrorBox(kNoMemory);
    return false;
  }
  m_pPicture = surface;
  m_nWidth = cairo_image_surface_get_width(surface);
  m_nHeight = cairo_image_surface_get_height(surface);
  return true;
}

bool CPicture::Draw(cairo_t* cr, const RECT& rect) {
  if (cr == nullptr || m_pPicture == nullptr) return false;
  // A zero scale would put the Cairo context into an error state, so an empty rectangle returns
  // early, as a success.
  if (rect.Width() == 0 || rect.Height() == 0) return true;

  cairo_save(cr);
  // The clip confines the paint below: with the padded edges the source has no end and would
  // otherwise cover everything outside the rectangle too.
  cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(cr);
  cairo_translate(cr, rect.left, rect.top);
  cairo_scale(cr, static_cast<double>(rect.Width()) / m_nWidth, static_cast<double>(rect.Height()) / m_nHeight);
  cairo_set_source_surface(cr, m_pPicture, 0, 0);
  // Stretched pictures keep their edge colours up to the rectangle's edge.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  // Cairo errors stick to the context, so this one check covers all the calls above, and also a
  // context that was already broken when it was passed in.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    ErrorBox(kNoMemory);
    return false;
  }
  return true;
}
