// The launcher's resource table. The files are pulled in by the assembler at
// build time; the build passes the folders as LAUNCHER_RES_ART (the drawn
// pictures), LAUNCHER_RES_PAGES (the pages as committed),
// LAUNCHER_RES_PAGES_BUILT (pages completed by the build) and the two font
// files as LAUNCHER_RES_TAHOMA and LAUNCHER_RES_TAHOMA_BOLD, all absolute and
// checked to hold no quote or backslash.
#include "launcher/res/resources.h"

#include <glib.h>

#include <cstddef>
#include <iterator>

// Defines SYMBOL .. SYMBOL_end around the bytes of FILE, with a NUL after
// them that is not part of the resource.
#define LAUNCHER_RES_EMBED(symbol, file)           \
  asm(".section .rodata\n"                         \
      ".balign 16\n"                               \
      ".type " #symbol ", @object\n" #symbol       \
      ":\n"                                        \
      ".incbin \"" file "\"\n" #symbol "_end:\n"   \
      ".byte 0\n"                                  \
      ".previous\n");                              \
  extern "C" const std::uint8_t symbol[];          \
  extern "C" const std::uint8_t symbol##_end[]

// A button picture in both languages: art/en/NAME.png and art/ko/NAME.png.
#define LAUNCHER_RES_EMBED_BUTTON(name)                                         \
  LAUNCHER_RES_EMBED(launcher_res_en_##name, LAUNCHER_RES_ART "/en/" #name ".png"); \
  LAUNCHER_RES_EMBED(launcher_res_ko_##name, LAUNCHER_RES_ART "/ko/" #name ".png")

LAUNCHER_RES_EMBED(launcher_res_background, LAUNCHER_RES_ART "/background.jpg");
LAUNCHER_RES_EMBED(launcher_res_total_segment, LAUNCHER_RES_ART "/total_segment.png");
LAUNCHER_RES_EMBED(launcher_res_file_segment, LAUNCHER_RES_ART "/file_segment.png");
LAUNCHER_RES_EMBED(launcher_res_icon, LAUNCHER_RES_ART "/icon.png");
LAUNCHER_RES_EMBED(launcher_res_splash_bg, LAUNCHER_RES_ART "/splashbg.gif");
LAUNCHER_RES_EMBED_BUTTON(exit_pressed);
LAUNCHER_RES_EMBED_BUTTON(exit_normal);
LAUNCHER_RES_EMBED_BUTTON(exit_hover);
LAUNCHER_RES_EMBED_BUTTON(check_pressed);
LAUNCHER_RES_EMBED_BUTTON(check_normal);
LAUNCHER_RES_EMBED_BUTTON(check_hover);
LAUNCHER_RES_EMBED_BUTTON(option_pressed);
LAUNCHER_RES_EMBED_BUTTON(option_normal);
LAUNCHER_RES_EMBED_BUTTON(option_hover);
LAUNCHER_RES_EMBED_BUTTON(start_pressed);
LAUNCHER_RES_EMBED_BUTTON(start_normal);
LAUNCHER_RES_EMBED_BUTTON(start_hover);
LAUNCHER_RES_EMBED(launcher_res_d3d_error_en, LAUNCHER_RES_PAGES "/D3DINITERR.en.htm");
LAUNCHER_RES_EMBED(launcher_res_d3d_error_ko, LAUNCHER_RES_PAGES_BUILT "/D3DINITERR.ko.htm");
LAUNCHER_RES_EMBED(launcher_res_notice_error_en, LAUNCHER_RES_PAGES "/NOTICEERR.en.htm");
LAUNCHER_RES_EMBED(launcher_res_notice_error_ko, LAUNCHER_RES_PAGES "/NOTICEERR.ko.htm");
LAUNCHER_RES_EMBED(launcher_res_tahoma, LAUNCHER_RES_TAHOMA);
LAUNCHER_RES_EMBED(launcher_res_tahoma_bold, LAUNCHER_RES_TAHOMA_BOLD);

namespace launcher::res {
namespace {

struct Resource {
  std::string_view type;
  int number;             // 0 for resources known by name
  std::string_view name;  // empty for resources known by number
  int language;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

#define BY_NUMBER(type, number, language, symbol) \
  Resource { type, number, {}, language, symbol, symbol##_end }
#define BY_NAME(type, name, language, symbol) \
  Resource { type, 0, name, language, symbol, symbol##_end }
#define BUTTON(number, name)                                                       \
  BY_NUMBER("BITMAP", number, kLangEnglish, launcher_res_en_##name),               \
      BY_NUMBER("BITMAP", number, kLangKorean, launcher_res_ko_##name)

const Resource kResources[] = {
    BY_NUMBER("JPG", IDR_BACKGROUND_JPG, kLangNeutral, launcher_res_background),
    BY_NUMBER("BITMAP", IDB_TOTAL_SEGMENT, kLangNeutral, launcher_res_total_segment),
    BY_NUMBER("BITMAP", IDB_FILE_SEGMENT, kLangNeutral, launcher_res_file_segment),
    BUTTON(IDB_EXIT_PRESSED, exit_pressed),
    BUTTON(IDB_EXIT_NORMAL, exit_normal),
    BUTTON(IDB_EXIT_HOVER, exit_hover),
    BUTTON(IDB_CHECK_PRESSED, check_pressed),
    BUTTON(IDB_CHECK_NORMAL, check_normal),
    BUTTON(IDB_CHECK_HOVER, check_hover),
    BUTTON(IDB_OPTION_PRESSED, option_pressed),
    BUTTON(IDB_OPTION_NORMAL, option_normal),
    BUTTON(IDB_OPTION_HOVER, option_hover),
    BUTTON(IDB_START_PRESSED, start_pressed),
    BUTTON(IDB_START_NORMAL, start_normal),
    BUTTON(IDB_START_HOVER, start_hover),
    BY_NUMBER("ICON", IDI_LAUNCHER, kLangKorean, launcher_res_icon),
    BY_NUMBER("ICON", IDI_LAUNCHER, kLangChineseSimplified, launcher_res_icon),
    // The error page: the Chinese, English and Japanese variants are the same English page.
    BY_NAME("HTML", "D3DINITERR.HTM", kLangChineseTraditional, launcher_res_d3d_error_en),
    BY_NAME("HTML", "D3DINITERR.HTM", kLangEnglish, launcher_res_d3d_error_en),
    BY_NAME("HTML", "D3DINITERR.HTM", kLangJapanese, launcher_res_d3d_error_en),
    BY_NAME("HTML", "D3DINITERR.HTM", kLangKorean, launcher_res_d3d_error_ko),
    BY_NAME("HTML", "SPLASHBG.GIF", kLangKorean, launcher_res_splash_bg),
    BY_NAME("HTML", "NOTICEERR.HTM", kLangEnglish, launcher_res_notice_error_en),
    BY_NAME("HTML", "NOTICEERR.HTM", kLangKorean, launcher_res_notice_error_ko),
    BY_NAME("HTML", "TAHOMA.TTF", kLangNeutral, launcher_res_tahoma),
    BY_NAME("HTML", "TAHOMABD.TTF", kLangNeutral, launcher_res_tahoma_bold),
};

#undef BY_NUMBER
#undef BY_NAME
#undef BUTTON

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// How well a variant in LANGUAGE serves a request for WANTED; lower is better.
int Rank(int language, int wanted) {
  if (language == wanted) return 0;
  if (language == kLangNeutral) return 1;
  if (language == kLangEnglish) return 2;
  return 3;
}

template <typename Matches>
std::span<const std::uint8_t> Best(std::string_view type, int language, Matches matches) {
  const Resource* best = nullptr;
  for (const Resource& r : kResources) {
    if (!SameText(r.type, type) || !matches(r)) continue;
    if (best == nullptr || Rank(r.language, language) < Rank(best->language, language)) best = &r;
  }
  if (best == nullptr) return {};
  return {best->begin, best->end};
}

// The language part of a locale name: "ko" of "ko_KR.UTF-8@euro".
std::string_view LanguagePart(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_.@"));
}

}  // namespace

int UserLanguage() {
  for (const gchar* const* names = g_get_language_names(); *names != nullptr; ++names) {
    std::string_view language = LanguagePart(*names);
    if (SameText(language, "ko")) return kLangKorean;
    if (SameText(language, "en") || language == "C" || language == "POSIX") return kLangEnglish;
  }
  return kLangEnglish;
}

std::span<const std::uint8_t> Find(std::string_view type, int number, int language) {
  return Best(type, language, [number](const Resource& r) { return r.name.empty() && r.number == number; });
}

std::span<const std::uint8_t> Find(std::string_view type, std::string_view name, int language) {
  if (name.empty()) return {};
  return Best(type, language, [name](const Resource& r) { return SameText(r.name, name); });
}

}  // namespace launcher::res
