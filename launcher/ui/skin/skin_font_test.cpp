/*
 * Checks the font that Pango really picks, not the one a description asks for. FontFor lays out a
 * text and reports the font of its first run, and the tests pass it descriptions made by SkinFont.
 * Registration happens once per process and cannot be undone here, so the case that needs a lookup
 * before it runs in a child process.
 */
#include "launcher/ui/skin/skin_font.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Resolved {
  std::string family;
  std::string file;
  int weight = 0;
  int size = 0;  // Pango units, absolute
};

// The font Pango draws the first character of TEXT with, in DESCRIPTION.
Resolved FontFor(const PangoFontDescription* description, const char* text) {
  // Nothing is drawn; the tiny surface only provides a context for the layout.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, text, -1);
  Resolved resolved;
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  // A line without runs, as for an empty text, leaves the result with empty strings and zeros.
  if (line != nullptr && line->runs != nullptr) {
    PangoFont* font = static_cast<PangoGlyphItem*>(line->runs->data)->item->analysis.font;
    PangoFontDescription* d = pango_font_describe_with_absolute_size(font);
    // The family name belongs to the description, so it is copied before that is freed; likewise
    // the file name below, before the layout goes.
    resolved.family = pango_font_description_get_family(d);
    resolved.weight = pango_font_description_get_weight(d);
    resolved.size = pango_font_description_get_size(d);
    pango_font_description_free(d);
    FcChar8* file = nullptr;
    if (PANGO_IS_FC_FONT(font) &&
        FcPatternGetString(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), FC_FILE, 0, &file) == FcResultMatch) {
      resolved.file = reinterpret_cast<const char*>(file);
    }
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return resolved;
}

TEST(SkinFont, LabelAndAdapterFontsAreTheEmbeddedTahomaAtATwelvePixelEm) {
  ASSERT_TRUE(RegisterLauncherFonts());
  EXPECT_TRUE(RegisterLauncherFonts()) << "a second call reports the first result";

  SkinFont label, adapter;
  label.CreateLabelFont();
  adapter.CreateAdapterFont();
  struct Case {
    const SkinFont& font;
    int weight;
  };
  for (const Case& c : {Case{label, PANGO_WEIGHT_BOLD}, Case{adapter, PANGO_WEIGHT_NORMAL}}) {
    ASSERT_NE(c.font.Description(), nullptr);
    const Resolved latin = FontFor(c.font.Description(), "Ver 1.0.5");
    EXPECT_EQ(latin.family, "Tahoma");
    EXPECT_EQ(latin.weight, c.weight);
    // Absolute sizes are in units of 1/1024 pixel, so 12 pixels read as 12288.
    EXPECT_EQ(latin.size, 12 * PANGO_SCALE);
    // Read from the copy the launcher carries, not from a font installed on the machine.
    EXPECT_EQ(latin.file.rfind("/proc/self/fd/", 0), 0u) << latin.file;
  }
}

// The window registers the fonts after GTK (and so Pango) started: fonts
// Pango looked up before must not stay cached. Run in a child process, which
// has not registered the fonts yet.
TEST(SkinFontDeathTest, RegisteringAfterPangoStartedStillGivesTahoma) {
  // This style runs the test binary anew for the child. A plain fork would inherit the fonts and
  // the remembered result of registrations made by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first lookup fills Pango's caches with a substitute family. Exit status 0 needs both that
  // substitute before and Tahoma after, so a stale cache fails the test.
  EXPECT_EXIT(
      {
        SkinFont label;
        label.CreateLabelFont();
        const std::string before = FontFor(label.Description(), "Ver").family;
        RegisterLauncherFonts();
        const std::string after = FontFor(label.Description(), "Ver").family;
        std::fprintf(stderr, "before %s, after %s\n", before.c_str(), after.c_str());
        std::exit(before != "Tahoma" && after == "Tahoma" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "before .*, after Tahoma");
}

TEST(SkinFont, HangulComesFromNanumGothic) {
  ASSERT_TRUE(RegisterLauncherFonts());
  SkinFont label;
  label.CreateLabelFont();
  // The text starts with Hangul, which the first family in the label's list lacks, so the first
  // run already shows the fallback.
  EXPECT_EQ(FontFor(label.Description(), "파일 검사").family, "NanumGothic");
}

TEST(SkinFont, CreateTakesACopyAndReplacesTheFont) {
  SkinFont font;
  EXPECT_EQ(font.Description(), nullptr);
  PangoFontDescription* given = pango_font_description_from_string("Tahoma Bold 20px");
  font.Create(given);
  // Freed before the checks, so a holder that kept the pointer instead of a copy would be reading
  // freed memory.
  pango_font_description_free(given);
  ASSERT_NE(font.Description(), nullptr);
  EXPECT_EQ(pango_font_description_get_size(font.Description()), 20 * PANGO_SCALE);
  font.CreateAdapterFont();
  EXPECT_EQ(pango_font_description_get_weight(font.Description()), PANGO_WEIGHT_NORMAL);
  // Null clears the holder, back to its state before the first Create.
  font.Create(nullptr);
  EXPECT_EQ(font.Description(), nullptr);
}

}  // namespace
