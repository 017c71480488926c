// Text with a one-pixel shadow, as the window's labels show it.
//
// Implements: DrawShadowText with Pango on Cairo: the text in the shadow
// colour at one pixel right and down, then the text in its own colour, both
// clipped to the rectangle (the shadow to the moved one). Format 0 only: left
// and top aligned, lines broken at the text's own line breaks ("\n", "\r\n",
// "\r") and never to fit the width. Bytes that are not UTF-8 show as
// replacement characters.
// Does not implement: the other DrawText formats (centring, single line,
// ellipses, tab expansion, no clipping); any other FORMAT draws as 0.
#pragma once

#include "launcher/ui/skin/geometry.h"
#include "launcher/ui/skin/skin_font.h"

typedef struct _cairo cairo_t;

void DrawShadowText(cairo_t* cr, const SkinFont& font, const char* text, const RECT& rect, COLORREF shadow,
                    COLORREF text_colour, unsigned format);
