/*
 * Draws one Pango layout twice through a shared helper, first offset in the shadow colour and then
 * in place, so that the text covers the shadow where they overlap.
 */
#include "launcher/ui/skin/shadow_text.h"

#include <pango/pangocairo.h>

namespace {

void DrawLayout(cairo_t* cr, PangoLayout* layout, const RECT& rect, COLORREF colour) {
  // Cairo clips only ever shrink by intersection, so without the save and restore the second pass
  // would be cut to the first one's rectangle too.
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(cr);
  cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
  cairo_move_to(cr, rect.left, rect.top);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

}  // namespace

void DrawShadowText(cairo_t* cr, const SkinFont& font, const char* text, const RECT& rect, COLORREF shadow,
                    COLORREF text_colour, unsigned /*format*/) {
  if (cr == nullptr || text == nullptr || *text == '\0') return;
  if (rect.Width() <= 0 || rect.Height() <= 0) return;

  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, font.Description());
  // Freed right after use, since the layout keeps its own copy.
  gchar* valid = g_utf8_make_valid(text, -1);
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);

  const RECT moved{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
  DrawLayout(cr, layout, moved, shadow);
  DrawLayout(cr, layout, rect, text_colour);
  g_object_unref(layout);
}
