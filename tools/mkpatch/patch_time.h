// Patch time: the clock of every time the patch server publishes, UTC plus
// nine hours whatever the operator's own zone is.
//
// Implements: conversion of a file's last-write time (seconds since 1970,
// UTC) into patch time and back from a list's 14-digit text, that text, and
// the range check for zip entry times. Does not implement: the launcher's local-time conversions.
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

// The seconds since 1970 (UTC) of a list time text; false when `text` is
// not 14 digits of a real date and time.
bool list_time_seconds(const std::string& text, std::int64_t& unix_seconds);

// A zip entry stores its time as a DOS date: 1980 to 2107, even seconds.
bool fits_zip_entry(const PatchTime& time);

}  // namespace mkpatch
