// Time zone and file times with the semantics the game's programs expect.
//
// Implements: GetTimeZoneInformation (bias, daylight bias and zone state of
// the current TZ for the current year), SystemTimeToFileTime,
// FileTimeToSystemTime, LocalFileTimeToFileTime and FileTimeToLocalFileTime.
// As on Windows, local/UTC conversions apply the bias in effect now, not the
// one in effect at the converted moment.
//
// Does not implement: zone names, transition dates (StandardDate,
// DaylightDate), dynamic or per-year zone information, leap seconds.
//
// A zone's standard offset is the smaller UTC offset met in the current year,
// its daylight offset the larger; tm_isdst is not consulted because some zones
// mark their winter time as daylight time.
#pragma once

#include <cstdint>

#include "platform/clock/clock.h"

namespace platform::timezone {

using platform::clock::SystemTime;

// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using FileTime = std::uint64_t;
inline constexpr FileTime kTicksPerSecond = 10'000'000;
inline constexpr FileTime kTicksPerMinute = 600'000'000;
// FILETIME of the Unix epoch.
inline constexpr FileTime kUnixEpoch = 116'444'736'000'000'000;

// Zone states returned by get_time_zone_information.
inline constexpr std::uint32_t kTimeZoneIdUnknown = 0;   // one offset all year
inline constexpr std::uint32_t kTimeZoneIdStandard = 1;  // standard time now
inline constexpr std::uint32_t kTimeZoneIdDaylight = 2;  // daylight time now
inline constexpr std::uint32_t kTimeZoneIdInvalid = 0xFFFFFFFFu;

// The numeric part of TIME_ZONE_INFORMATION, in minutes: UTC = local + bias
// in standard time, UTC = local + bias + daylight_bias in daylight time.
struct TimeZoneInformation {
  std::int32_t bias;
  std::int32_t standard_bias;  // always 0
  std::int32_t daylight_bias;  // 0 where the zone has one offset only
};

// Reads the zone of TZ (loaded as platform/clock/local_zone.h says). Returns the zone state, or
// kTimeZoneIdInvalid (and zeroes) when the local time cannot be computed.
std::uint32_t get_time_zone_information(TimeZoneInformation* info);

// Bias in minutes in effect now (bias, plus daylight_bias in daylight time).
// False when the zone cannot be read.
bool current_bias(std::int32_t* minutes);

// SystemTimeToFileTime: fails on fields out of range (year 1601..30827,
// a real calendar day, hour < 24, minute and second < 60, ms < 1000). The
// day of the week is ignored.
bool system_time_to_file_time(const SystemTime& time, FileTime* out);
// FileTimeToSystemTime: fails for values of 2^63 and above; fills the day of
// the week.
bool file_time_to_system_time(FileTime time, SystemTime* out);

// LocalFileTimeToFileTime / FileTimeToLocalFileTime with the bias now.
// Fail when the zone cannot be read or the result leaves the FILETIME range.
bool local_file_time_to_file_time(FileTime local, FileTime* utc);
bool file_time_to_local_file_time(FileTime utc, FileTime* local);

// Unix time <-> FILETIME. file_time_from_unix clamps times before 1601 to 0.
FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds);
void file_time_to_unix(FileTime time, std::int64_t* seconds, std::uint32_t* nanoseconds);

}  // namespace platform::timezone
