// Fuzzes the tokenizers and the field reader with arbitrary lines, separator
// sets and destination sizes: nothing may read or write out of bounds, and
// every token and field must fit its destination.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "launcher/patch/token.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // First byte: destination size; second: number of separators; then the
  // separators; the rest is the data.
  const std::size_t dest_size = 1 + data[0] % 64;
  const int n_separators = data[1] % 4;
  if (size < 2 + static_cast<std::size_t>(n_separators)) return 0;
  const char* separators = reinterpret_cast<const char*>(data + 2);
  const char* text = reinterpret_cast<const char*>(data + 2 + n_separators);
  const std::size_t length = size - 2 - static_cast<std::size_t>(n_separators);

  cTokenS tokens;
  if (tokens.SetData(text, static_cast<int>(length))) {
    char* dest = new char[dest_size];
    for (std::size_t i = 0; i <= length + 1; ++i) {
      char found = 0;
      const bool more = tokens.GetToken(dest, dest_size, separators, n_separators, &found);
      if (std::strlen(dest) >= dest_size) __builtin_trap();
      TrimText(dest);
      if (!more && !tokens.TokenTooLong()) break;
    }
    delete[] dest;
  }

  cFieldReader reader;
  const bool loaded = reader.Load(text, length);
  if (loaded != (length < 260)) __builtin_trap();
  if (loaded) {
    char field[260];
    const char separator = n_separators > 0 ? separators[0] : '\x03';
    for (std::size_t i = 0; i <= length && reader.GetField(field, separator); ++i) {
      // Blanks are dropped from fields; only an empty field reads as the
      // separator itself, which may be a blank.
      const bool empty_field = field[0] == separator && field[1] == '\0';
      if (!empty_field && std::strchr(field, ' ') != nullptr) __builtin_trap();
    }
  }
  return 0;
}
