// Fuzzes the command-line splitter: any bytes must split without fault, and
// words can only shrink the text (quotes and halved backslashes vanish).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/process/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::size_t total = 0;
  for (const std::string& word : platform::process::split_command_line(line)) total += word.size();
  if (total > size) std::abort();
  return 0;
}
