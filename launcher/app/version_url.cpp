/*
 * Fills the address buffer with the built-in text first, so that each early return leaves a
 * complete address in place.
 */
#include "launcher/app/version_url.h"

#include <cstdlib>
#include <cstring>

#include "launcher/app/update_log.h"

char g_szVersionUrl[kVersionUrlSize];

// The build checks the length; a longer text would not compile here either.
const char g_szBuiltInVersionUrl[kBuiltInVersionUrlSize] = QUORVANEL_DEFAULT_VERSION_URL;

void LoadVersionUrl() {
  std::memset(g_szVersionUrl, 0, sizeof g_szVersionUrl);
  std::memcpy(g_szVersionUrl, g_szBuiltInVersionUrl, sizeof g_szBuiltInVersionUrl);

  const char* override_url = std::getenv("QUORVANEL_VERSION_URL");
  if (override_url == nullptr || override_url[0] == '\0') return;
  const std::size_t length = std::strlen(override_url);
  // 1023 bytes still pass, since the terminator takes the last one.
  if (length >= sizeof g_szVersionUrl) {
    WriteLogFlush("QUORVANEL_VERSION_URL is %zu bytes long, at most %zu fit: using %s\n", length,
                  sizeof g_szVersionUrl - 1, g_szVersionUrl);
    return;
  }
  // The extra byte is the terminating zero; without it a shorter override would keep the tail of
  // the built-in address.
  std::memcpy(g_szVersionUrl, override_url, length + 1);
}
