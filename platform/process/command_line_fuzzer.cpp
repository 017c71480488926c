// Fuzzes the command-line splitter: any bytes must split without fault, words
// can only shrink the text (quotes and halved backslashes vanish), and the
// words joined again split into the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = platform::process::split_command_line(line);
  std::size_t total = 0;
  for (const std::string& word : words) total += word.size();
  if (total > size) std::abort();
  if (platform::process::split_command_line(platform::process::join_command_line(words)) != words)
    std::abort();
  return 0;
}
