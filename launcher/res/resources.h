// Resources compiled into the launcher.
//
// Implements: lookup of the launcher's embedded files by type and number or
// by type and name, in a language, and the choice of the user's language.
// Types: "JPG" (the background, 240), "BITMAP" (bar segments and button
// pictures, 224 to 237, stored as PNG), "ICON" (128, a PNG) and "HTML" (by
// name: "D3DINITERR.HTM", "SPLASHBG.GIF", "NOTICEERR.HTM", and the fonts
// "TAHOMA.TTF" and "TAHOMABD.TTF" that the pages load). Types and names match
// regardless of letter case (ASCII).
// A lookup takes the variant in LANGUAGE, else the neutral one, else the
// English one, else any variant there is.
// Does not implement: decoding (see launcher/ui/skin), the dialog template
// (the window is built in code), resources added at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "launcher/res/resource_ids.h"

namespace launcher::res {

// kLangKorean when the user's preferred language is Korean, else
// kLangEnglish. The languages are taken in g_get_language_names() order
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); the first that is Korean or English
// (or "C"/"POSIX", which count as English) decides.
int UserLanguage();

// The resource's bytes, static for the whole run; empty when there is none.
std::span<const std::uint8_t> Find(std::string_view type, int number, int language = UserLanguage());
std::span<const std::uint8_t> Find(std::string_view type, std::string_view name,
                                   int language = UserLanguage());
// Find("HTML", NAME): what the notice browser's pages load.
std::span<const std::uint8_t> FindPage(std::string_view name);

}  // namespace launcher::res
