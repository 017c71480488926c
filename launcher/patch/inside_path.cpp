/*
 * Judges a path by its text alone, component by component, without looking at the disk.
 */
#include "launcher/patch/inside_path.h"

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool IsInsidePath(const char* path) {
  if (IsSeparator(path[0]) || std::strchr(path, ':') != nullptr) return false;
  const char* component = path;
  while (true) {
    const char* end = component;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    // Only exactly two dots count: "a/..b" passes, "a\..\b" does not.
    if (end - component == 2 && component[0] == '.' && component[1] == '.') return false;
    if (*end == '\0') return true;
    component = end + 1;
  }
}
