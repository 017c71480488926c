// SkinText and SkinBar.
#include "launcher/ui/dialog/skin_elements.h"

#include <cstring>

void SkinText::SetText(const char* text) {
  if (text == nullptr) text = "";
  const std::size_t length = strnlen(text, sizeof(szText) - 1);
  std::memcpy(szText, text, length);
  szText[length] = '\0';
}

std::int64_t SkinBar::Segments() const {
  if (nMax == 0) return 0;
  // Integer division drops the fraction: nCount 150, nValue 199 and nMax 200 give 149, so the last
  // segment waits for nMax.
  return static_cast<std::int64_t>(nCount) * nValue / nMax;
}
