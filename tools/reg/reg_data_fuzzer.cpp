// Fuzzes quorvanel-reg's data texts: type names, the /d text of each type
// turned into stored bytes, and stored bytes turned into a query line's
// text. What encodes must come back: numbers and hex pairs through their
// text exactly, and UTF-8 texts (without NUL, and for REG_MULTI_SZ without
// a trailing "\0") through their stored UTF-16.
//
// Input: the first byte chooses the type, the rest is the text or the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "platform/utf8/utf8.h"
#include "tools/reg/reg_data.h"

namespace {

namespace registry = platform::registry;

constexpr std::uint32_t kUnknownType = 42;
constexpr std::uint32_t kTypes[] = {registry::kNone,   registry::kSz,    registry::kExpandSz,
                                    registry::kBinary, registry::kDword, registry::kMultiSz,
                                    registry::kQword,  kUnknownType};

bool TextRoundTrips(std::uint32_t type, const std::string& text) {
  if (!platform::utf8::IsValid(text) || text.find('\0') != std::string::npos) return false;
  if (type == registry::kMultiSz) return !text.ends_with("\\0");
  return type == registry::kSz || type == registry::kExpandSz;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t type = kTypes[data[0] % std::size(kTypes)];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string name = reg_tool::type_name(type);
  const auto parsed = reg_tool::parse_type(name);
  if (type != kUnknownType && (!parsed || *parsed != type)) std::abort();
  (void)reg_tool::parse_type(text);

  std::string error;
  const auto bytes = reg_tool::encode_data(type, text, error);
  if (bytes) {
    const std::string shown = reg_tool::format_data(type, *bytes);
    const bool textual = type == registry::kSz || type == registry::kExpandSz || type == registry::kMultiSz;
    if (!textual) {
      // Numbers and hex pairs: the shown text encodes to the same bytes.
      std::string again_error;
      const auto again = reg_tool::encode_data(type, shown, again_error);
      if (!again || *again != *bytes) std::abort();
    } else if (TextRoundTrips(type, text) && shown != text) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();  // a refusal says why
  }
  // Whatever a store holds can be shown.
  (void)reg_tool::format_data(type, text);
  return 0;
}
