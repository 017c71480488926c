// The launcher's registry functions: text values under a key of the user's
// registry store.
#pragma once

#include "platform/registry/registry.h"

inline constexpr int REG_OK = 4;
inline constexpr int REG_FAIL = 2;

// Size of the buffer ReadRegValue fills.
inline constexpr unsigned kRegValueSize = 260;

using RegRoot = platform::registry::Root;
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;

// Opens KEY_PATH below ROOT, creating it and its parents when missing. The
// result is not open when that fails.
platform::registry::Key CreateRegKey(const char* key_path, RegRoot root);
// The same call: opening a missing key, also for reading, creates it. WRITABLE
// only documents the intent; the store has no access rights per key.
platform::registry::Key OpenRegKey(const char* key_path, RegRoot root, bool writable);

// Reads VALUE_NAME into BUFFER, which holds kRegValueSize bytes; text values
// arrive as UTF-8 with their terminating NUL, other types as stored. REG_OK,
// or REG_FAIL when the key cannot be opened, the value is missing or it does
// not fit in the buffer with a terminating NUL (the buffer then holds "").
int ReadRegValue(const char* key_path, char* buffer, const char* value_name, RegRoot root);

// Stores TEXT as the REG_SZ value VALUE_NAME, creating the key when needed.
// REG_OK or REG_FAIL; a key that cannot be created is also logged.
int WriteRegValue(const char* key_path, const char* text, const char* value_name, RegRoot root);
