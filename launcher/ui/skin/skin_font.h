// The fonts of the skin's text labels.
//
// Implements: SkinFont, which holds one Pango font description: the label
// font (12-pixel em, bold, "Tahoma"), the adapter font (the same at normal
// weight) or one given in full. "Tahoma" is the Tahoma-metric font that the
// launcher carries in its resources; RegisterLauncherFonts makes it known to
// fontconfig for this process, so it needs no font installed on the machine.
// Characters that font lacks (Hangul) come from NanumGothic, then from
// whatever fontconfig finds.
// Does not implement: selecting fonts into a device context (Pango layouts
// take the description), the web view's fonts (a font registered here does
// not reach WebKit's web process: pages load it with @font-face).
#pragma once

typedef struct _PangoFontDescription PangoFontDescription;

class SkinFont {
 public:
  SkinFont() = default;
  ~SkinFont();
  SkinFont(const SkinFont&) = delete;
  SkinFont& operator=(const SkinFont&) = delete;

  // Replace the font held.
  void CreateLabelFont();
  void CreateAdapterFont();
  void Create(const PangoFontDescription* description);  // takes a copy

  // The font held, or null before the first Create.
  PangoFontDescription* Description() const { return description_; }

 private:
  PangoFontDescription* description_ = nullptr;
};

// Registers the embedded TAHOMA.TTF and TAHOMABD.TTF with fontconfig for
// this process (once; later calls report the first result). Call it on the
// window thread before the window draws text. False, with a line on standard
// error, when they could not be registered; "Tahoma" then falls back to
// another font.
bool RegisterLauncherFonts();
