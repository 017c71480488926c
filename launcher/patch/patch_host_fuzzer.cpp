// Fuzzes the host extraction of the server choice on every patch address a
// version file can hold (up to 259 characters, or all 260 bytes of the field
// without a terminating NUL): the host is a terminated text and a piece of
// the address after its first 7 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/patch/patch_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 260) return 0;
  char url[260] = {};
  std::memcpy(url, data, size);
  char host[260];
  std::memset(host, 'x', sizeof host);
  PatchAddressHost(url, host);
  const std::size_t length = strnlen(host, sizeof host);
  if (length == sizeof host) std::abort();
  const std::string_view address(url, strnlen(url, sizeof url));
  if (length > 0 && address.substr(7, length) != std::string_view(host, length)) std::abort();
  if (std::memchr(host, ':', length) != nullptr) std::abort();
  return 0;
}
