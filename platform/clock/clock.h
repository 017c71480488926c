// Local time and the millisecond clock.
//
// Implements: GetLocalTime (tzdata through libc; TZ honoured, the zone loaded
// as platform/clock/local_zone.h says), timeGetTime (monotonic milliseconds),
// Sleep.
//
// Does not implement: time-zone information (bias, daylight rules) or file
// times; FILETIME values live in platform/files/folder.h.
#pragma once

#include <cstdint>

namespace platform::clock {

// Windows SYSTEMTIME field layout.
struct SystemTime {
  std::uint16_t year;
  std::uint16_t month;        // 1..12
  std::uint16_t day_of_week;  // 0 = Sunday
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint16_t milliseconds;
};

SystemTime local_time();
std::uint32_t milliseconds();   // wraps like timeGetTime
void sleep_ms(std::uint32_t ms);

}  // namespace platform::clock
