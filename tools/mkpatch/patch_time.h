// Patch time: the clock of every time the patch server publishes, UTC plus
// nine hours whatever the operator's own zone is.
//
// Implements: conversion of a file's last-write time (seconds since 1970,
// UTC) into patch time, its 14-digit list text, and the range check for zip
// entry times. Does not implement: the launcher's local-time conversions.
#pragma once

#include <cstdint>
#include <string>

namespace mkpatch {

struct PatchTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

PatchTime to_patch_time(std::int64_t unix_seconds);

// "YYYYMMDDhhmmss", the time field of a file list line.
std::string list_time_text(const PatchTime& time);

// A zip entry stores its time as a DOS date: 1980 to 2107, even seconds.
bool fits_zip_entry(const PatchTime& time);

}  // namespace mkpatch
