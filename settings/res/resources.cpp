// Embedded resources of the settings program. The files are pulled in by the
// assembler at build time; the build passes their absolute paths (checked to
// hold no quote or backslash) as SETTINGS_RES_FONT_FILE and
// SETTINGS_RES_ICON_FILE.
#include "settings/res/resources.h"

#define SETTINGS_RES_EMBED(symbol, file)              \
  asm(".section .rodata\n"                            \
      ".balign 16\n"                                  \
      ".type " #symbol ", @object\n"                  \
      #symbol ":\n"                                   \
      ".incbin \"" file "\"\n"                        \
      #symbol "_end:\n"                               \
      ".byte 0\n"                                     \
      ".previous\n")

SETTINGS_RES_EMBED(settings_res_font, SETTINGS_RES_FONT_FILE);
SETTINGS_RES_EMBED(settings_res_icon, SETTINGS_RES_ICON_FILE);

extern "C" const std::uint8_t settings_res_font[];
extern "C" const std::uint8_t settings_res_font_end[];
extern "C" const std::uint8_t settings_res_icon[];
extern "C" const std::uint8_t settings_res_icon_end[];

namespace settings::res {

std::span<const std::uint8_t> find_resource(ResourceType type, int number) {
  if (type == ResourceType::Icon && number == kIconWindow) {
    return {settings_res_icon, settings_res_icon_end};
  }
  if (type == ResourceType::Font && number == kFontForm) {
    return {settings_res_font, settings_res_font_end};
  }
  return {};
}

}  // namespace settings::res
