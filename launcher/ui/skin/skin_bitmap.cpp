/*
 * Decodes a PNG held in memory into a Cairo surface and paints it unscaled. Load empties the
 * holder before it looks anything up, so each way of failing leaves it null and 0 x 0, which
 * BitBlt takes as nothing to draw.
 */
#include "launcher/ui/skin/skin_bitmap.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "launcher/res/resources.h"

namespace {

struct PngReader {
  std::span<const std::uint8_t> rest;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // A short read is an error, never a partial copy: with 5 bytes left, a request for 8 fails.
  if (length > reader->rest.size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->rest.data(), length);
  reader->rest = reader->rest.subspan(length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

SkinBitmap::~SkinBitmap() { Free(); }

void SkinBitmap::Free() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  width_ = 0;
  height_ = 0;
}

void SkinBitmap::Load(int number) {
  Free();
  PngReader reader{launcher::res::Find("BITMAP", number)};
  if (reader.rest.empty()) return;
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  // Cairo reports failure through an error surface rather than null, so the status decides.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "SkinBitmap: bitmap %d cannot be decoded: %s\n", number,
                 cairo_status_to_string(cairo_surface_status(surface)));
    cairo_surface_destroy(surface);
    return;
  }
  surface_ = surface;
  width_ = cairo_image_surface_get_width(surface);
  height_ = cairo_image_surface_get_height(surface);
}

void BitBlt(cairo_t* cr, int x, int y, const SkinBitmap& bitmap) {
  if (cr == nullptr || bitmap.Surface() == nullptr) return;
  cairo_save(cr);
  // SOURCE replaces the pixels below, alpha included, where the default operator would blend.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, bitmap.Surface(), x, y);
  cairo_rectangle(cr, x, y, bitmap.Width(), bitmap.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}
