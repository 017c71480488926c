#include "launcher/app/lower_ascii.h"

void LowerAscii(const char* source, char* destination, std::size_t destination_size) {
  if (destination_size == 0) return;
  std::size_t i = 0;
  for (; i + 1 < destination_size && source[i] != '\0'; ++i) {
    const char c = source[i];
    destination[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  destination[i] = '\0';
}
