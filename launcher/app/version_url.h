// The patch server's version address that every update run starts from.
#pragma once

#include <cstddef>

inline constexpr std::size_t kVersionUrlSize = 1024;
inline constexpr std::size_t kBuiltInVersionUrlSize = 48;

// The address of the patch server's "/version/" folder. Filled by
// LoadVersionUrl at start-up, read by the update runs.
extern char g_szVersionUrl[kVersionUrlSize];

// The built-in address (the build option QUORVANEL_DEFAULT_VERSION_URL),
// padded with zero bytes to its fixed field.
extern const char g_szBuiltInVersionUrl[kBuiltInVersionUrlSize];

// Copies the 48 bytes of the built-in address into g_szVersionUrl. A
// non-empty QUORVANEL_VERSION_URL in the environment replaces it (operators
// trying a staging server, tests); one of 1024 bytes or more does not fit and
// is refused with a log line, leaving the built-in address.
void LoadVersionUrl();
