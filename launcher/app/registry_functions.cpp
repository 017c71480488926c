// The launcher's registry functions on the registry layer.
#include "launcher/app/registry_functions.h"

#include <cstdint>
#include <cstring>

#include "launcher/app/update_log.h"

using platform::registry::Key;

Key CreateRegKey(const char* key_path, RegRoot root) {
  Key key;
  // The status is dropped because a failed call leaves the key closed, and callers test is_open
  // instead.
  Key::create(root, key_path, key);
  return key;
}

Key OpenRegKey(const char* key_path, RegRoot root, bool /*writable*/) {
  return CreateRegKey(key_path, root);
}

int ReadRegValue(const char* key_path, char* buffer, const char* value_name, RegRoot root) {
  Key key = OpenRegKey(key_path, root, false);
  if (!key.is_open()) return REG_FAIL;

  // Goes in as the room in the buffer and comes back as the number of bytes stored.
  std::uint32_t size = kRegValueSize;
  const platform::registry::Status status =
      key.query_narrow(value_name, nullptr, reinterpret_cast<std::uint8_t*>(buffer), &size);
  if (status == platform::registry::kMoreData) {
    buffer[0] = '\0';
    return REG_FAIL;
  }
  // Unlike the too-long case above, this leaves the caller's buffer as it was, so its text counts
  // only after REG_OK.
  if (status != platform::registry::kSuccess) return REG_FAIL;
  // Whatever the type, the caller gets a terminated text.
  if (size < kRegValueSize) {
    // A four-byte number gets its NUL at buffer[4]. With size 260 that index would lie outside the
    // buffer, so a full buffer passes only if it already holds a NUL, as 259 characters and their
    // terminator do.
    buffer[size] = '\0';
  } else if (std::memchr(buffer, '\0', kRegValueSize) == nullptr) {
    buffer[0] = '\0';
    return REG_FAIL;
  }
  return REG_OK;
}

int WriteRegValue(const char* key_path, const char* text, const char* value_name, RegRoot root) {
  Key key = OpenRegKey(key_path, root, true);
  if (!key.is_open()) key = CreateRegKey(key_path, root);
  if (!key.is_open()) {
    WriteLog("[ERROR] Can't CreateKeyValue\n");
    return REG_FAIL;
  }
  // The length leaves out the NUL, yet the stored text ends in one.
  const platform::registry::Status status =
      key.set_narrow(value_name, platform::registry::kSz, reinterpret_cast<const std::uint8_t*>(text),
                     static_cast<std::uint32_t>(std::strlen(text)));
  return status == platform::registry::kSuccess ? REG_OK : REG_FAIL;
}
