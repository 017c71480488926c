// The limits of an update run that tests and callers may set.
//
// Implements: RunLimits, the memory the archives in flight may share.
//
// Does not implement: the fixed caps on what a patch server sends
// (size_caps.h), nor the free-space check (HasRoomFor).
#pragma once

#include <cstdint>

#include "launcher/patch/size_caps.h"

struct RunLimits {
  // The archives in flight share this many bytes: each listed at up to its
  // share is kept in memory from its download to its unpacking (tests lower
  // it).
  std::int64_t memory_archive_cap = kMemoryArchiveCap;
};
