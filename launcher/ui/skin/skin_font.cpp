#include "launcher/ui/skin/skin_font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "launcher/res/resources.h"
#include "platform/files/unique_fd.h"

namespace {

// The families of the labels: the Tahoma-metric font, then a Korean one.
constexpr const char* kLabelFamilies = "Tahoma,NanumGothic";
constexpr int kLabelEmPixels = 12;

PangoFontDescription* NewLabelDescription(PangoWeight weight) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, kLabelFamilies);
  pango_font_description_set_absolute_size(d, kLabelEmPixels * PANGO_SCALE);
  pango_font_description_set_weight(d, weight);
  pango_font_description_set_style(d, PANGO_STYLE_NORMAL);
  return d;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Puts the font resource NAME into an anonymous in-memory file that stays
// open for the whole run, and adds it to fontconfig by its /proc path.
bool RegisterFont(const char* name) {
  const auto bytes = launcher::res::Find("HTML", name, kLangNeutral);
  if (bytes.empty()) {
    std::fprintf(stderr, "Launcher fonts: the resource %s is missing\n", name);
    return false;
  }
  platform::files::UniqueFd memory(::memfd_create(name, MFD_CLOEXEC));
  const int fd = memory.get();
  if (!memory) {
    std::fprintf(stderr, "Launcher fonts: cannot hold %s in memory: %s\n", name, std::strerror(errno));
    return false;
  }
  if (!WriteAll(fd, bytes)) {
    std::fprintf(stderr, "Launcher fonts: cannot write %s: %s\n", name, std::strerror(errno));
    return false;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    std::fprintf(stderr, "Launcher fonts: fontconfig did not take %s from %s\n", name, path.c_str());
    return false;
  }
  memory.release();
  return true;  // the descriptor stays open: the font is read from it while the process runs
}

bool RegisterOnce() {
  bool ok = RegisterFont("TAHOMA.TTF");
  ok = RegisterFont("TAHOMABD.TTF") && ok;
  // Pango may have looked at fontconfig's font list already (GTK start-up).
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return ok;
}

}  // namespace

SkinFont::~SkinFont() {
  if (description_ != nullptr) pango_font_description_free(description_);
}

void SkinFont::CreateLabelFont() {
  if (description_ != nullptr) pango_font_description_free(description_);
  description_ = NewLabelDescription(PANGO_WEIGHT_BOLD);
}

void SkinFont::CreateAdapterFont() {
  if (description_ != nullptr) pango_font_description_free(description_);
  description_ = NewLabelDescription(PANGO_WEIGHT_NORMAL);
}

void SkinFont::Create(const PangoFontDescription* description) {
  if (description_ != nullptr) pango_font_description_free(description_);
  description_ = description != nullptr ? pango_font_description_copy(description) : nullptr;
}

bool RegisterLauncherFonts() {
  static const bool registered = RegisterOnce();
  return registered;
}
