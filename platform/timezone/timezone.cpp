// Time zone and FILETIME/SYSTEMTIME conversions on tzdata through libc.
#include "platform/timezone/timezone.h"

#include <ctime>
#include <mutex>

#include "platform/clock/local_zone.h"

namespace platform::timezone {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kTicksPerDay = kSecondsPerDay * static_cast<std::int64_t>(kTicksPerSecond);
// The largest value that still fits a signed 64-bit integer, so a checked time can be cast for
// signed arithmetic.
constexpr FileTime kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day
  // last. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first to keep yoe in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes days_from_civil through the same March-based year, then turns month numbers 10 and 11
// back into January and February of the next year.
void civil_from_days(std::int64_t z, std::int64_t* year, unsigned* month, unsigned* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<std::int64_t>(yoe) + era * 400 + (*month <= 2);
}

bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// MONTH must be 1..12, as it indexes the table.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The value is -134774, the same distance as kUnixEpoch in whole days.
const std::int64_t kDaysFrom1970To1601 = days_from_civil(1601, 1, 1);  // negative

bool utc_offset_at(std::time_t when, long* offset, int* year) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return false;
  *offset = local.tm_gmtoff;
  if (year) *year = local.tm_year + 1900;
  return true;
}

// The standard and daylight UTC offsets (seconds east) of the current zone in
// one year.
struct ZoneOffsets {
  long standard = 0;
  long daylight = 0;
};

bool scan_year(int year, ZoneOffsets* out) {
  // Starts on 31 December and takes 368 days, so both ends of the local year are sampled although
  // noon is taken in UTC.
  const std::int64_t first_day = days_from_civil(year, 1, 1) - 1;
  long low = 0;
  long high = 0;
  for (int day = 0; day <= 367; ++day) {
    long offset = 0;
    const auto when = static_cast<std::time_t>((first_day + day) * kSecondsPerDay + 12 * 3600);
    if (!utc_offset_at(when, &offset, nullptr)) return false;
    // The first sample seeds both values; starting from 0 would give Berlin, whose offsets are
    // 3600 and 7200, a standard offset of 0.
    if (day == 0 || offset < low) low = offset;
    if (day == 0 || offset > high) high = offset;
  }
  out->standard = low;
  out->daylight = high;
  return true;
}

std::uint32_t compute_time_zone_information(std::time_t now, TimeZoneInformation* info) {
  *info = TimeZoneInformation{0, 0, 0};
  long now_offset = 0;
  int year = 0;
  if (!utc_offset_at(now, &now_offset, &year)) return kTimeZoneIdInvalid;
  ZoneOffsets zone;
  if (!scan_year(year, &zone)) return kTimeZoneIdInvalid;
  // The scan samples noon of each day; take the moment itself into account.
  if (now_offset < zone.standard) zone.standard = now_offset;
  if (now_offset > zone.daylight) zone.daylight = now_offset;

  // Biases count west of UTC, so signs flip: New York's -18000 and -14400 seconds give bias 300
  // and daylight_bias -60.
  info->bias = static_cast<std::int32_t>(-zone.standard / 60);
  info->daylight_bias = static_cast<std::int32_t>(-(zone.daylight - zone.standard) / 60);
  // Tested before the comparison below, which would call a zone with one offset daylight.
  if (zone.standard == zone.daylight) return kTimeZoneIdUnknown;
  return now_offset == zone.daylight ? kTimeZoneIdDaylight : kTimeZoneIdStandard;
}

}  // namespace

std::uint32_t get_time_zone_information(TimeZoneInformation* info) {
  // Scanning a year costs a few hundred localtime_r calls, and file times are
  // converted by the thousand: the answer is kept for the second it was
  // worked out in, while the zone stays loaded as it was.
  static std::mutex lock;
  static bool cached = false;
  static unsigned long cached_loads = 0;
  static std::time_t cached_second = 0;
  static TimeZoneInformation cached_info{0, 0, 0};
  static std::uint32_t cached_state = kTimeZoneIdInvalid;

  const unsigned long loads = platform::clock::refresh_local_zone();
  const std::time_t now = std::time(nullptr);
  std::lock_guard<std::mutex> guard(lock);
  // The load count is part of the key, so a zone switched within the same second is not answered
  // from the old one. A failed computation is kept for that second as well.
  if (!cached || cached_loads != loads || cached_second != now) {
    cached_state = compute_time_zone_information(now, &cached_info);
    cached = true;
    cached_loads = loads;
    cached_second = now;
  }
  *info = cached_info;
  return cached_state;
}

// Berlin in summer gives -60 + -60 = -120; a zone with one offset gives its plain bias.
bool current_bias(std::int32_t* minutes) {
  TimeZoneInformation info;
  const std::uint32_t state = get_time_zone_information(&info);
  if (state == kTimeZoneIdInvalid) return false;
  *minutes = info.bias + (state == kTimeZoneIdDaylight ? info.daylight_bias : 0);
  return true;
}

bool system_time_to_file_time(const SystemTime& t, FileTime* out) {
  // The month is checked before days_in_month uses it. The year limit keeps the result below 2^63
  // ticks, which are reached during 30828.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.milliseconds > 999) {
    return false;
  }
  const std::int64_t days = days_from_civil(t.year, t.month, t.day) - kDaysFrom1970To1601;
  const std::int64_t seconds = ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
  *out = static_cast<FileTime>(seconds) * kTicksPerSecond +
         static_cast<FileTime>(t.milliseconds) * 10'000;
  return true;
}

bool file_time_to_system_time(FileTime time, SystemTime* out) {
  // Larger values would turn negative in the cast and spoil the divisions and remainders below.
  if (time > kMaxFileTime) return false;
  const auto ticks = static_cast<std::int64_t>(time);
  const std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days + kDaysFrom1970To1601, &year, &month, &day);
  SystemTime t{};
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  // 1601-01-01 was a Monday.
  t.day_of_week = static_cast<std::uint16_t>((days + 1) % 7);
  const std::int64_t tick_second = static_cast<std::int64_t>(kTicksPerSecond);
  t.hour = static_cast<std::uint16_t>(rest / (3600 * tick_second));
  rest %= 3600 * tick_second;
  t.minute = static_cast<std::uint16_t>(rest / (60 * tick_second));
  rest %= 60 * tick_second;
  t.second = static_cast<std::uint16_t>(rest / tick_second);
  // Ticks below a millisecond are cut off, not rounded.
  t.milliseconds = static_cast<std::uint16_t>((rest % tick_second) / 10'000);
  *out = t;
  return true;
}

namespace {

// TIME + MINUTES, refusing to leave 0 .. 2^63-1.
bool shift_minutes(FileTime time, std::int64_t minutes, FileTime* out) {
  const std::int64_t max_minutes = static_cast<std::int64_t>(kMaxFileTime / kTicksPerMinute);
  // Bounds MINUTES so that the multiplication cannot overflow.
  if (minutes > max_minutes || minutes < -max_minutes) return false;
  const std::int64_t ticks = minutes * static_cast<std::int64_t>(kTicksPerMinute);
  if (ticks < 0) {
    const auto back = static_cast<FileTime>(-ticks);
    if (time < back) return false;
    *out = time - back;
    return true;
  }
  const auto ahead = static_cast<FileTime>(ticks);
  // The first test keeps the subtraction in the second from wrapping around.
  if (time > kMaxFileTime || kMaxFileTime - time < ahead) return false;
  *out = time + ahead;
  return true;
}

}  // namespace

bool local_file_time_to_file_time(FileTime local, FileTime* utc) {
  std::int32_t bias = 0;
  if (!current_bias(&bias)) return false;
  return shift_minutes(local, bias, utc);
}

bool file_time_to_local_file_time(FileTime utc, FileTime* local) {
  std::int32_t bias = 0;
  if (!current_bias(&bias)) return false;
  // Local time is UTC minus the bias; widening comes first so the negation cannot overflow 32
  // bits.
  return shift_minutes(utc, -static_cast<std::int64_t>(bias), local);
}

FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
  const std::int64_t earliest = -static_cast<std::int64_t>(kUnixEpoch / kTicksPerSecond);
  if (seconds < earliest) return 0;
  const std::int64_t latest = static_cast<std::int64_t>((kMaxFileTime - kUnixEpoch) / kTicksPerSecond);
  // The last second is clamped whole, because its fraction could pass kMaxFileTime.
  if (seconds >= latest) return kMaxFileTime;
  const std::int64_t ticks = seconds * static_cast<std::int64_t>(kTicksPerSecond) + nanoseconds / 100;
  return static_cast<FileTime>(static_cast<std::int64_t>(kUnixEpoch) + ticks);
}

void file_time_to_unix(FileTime time, std::int64_t* seconds, std::uint32_t* nanoseconds) {
  const std::int64_t ticks = static_cast<std::int64_t>(time) - static_cast<std::int64_t>(kUnixEpoch);
  const std::int64_t tick_second = static_cast<std::int64_t>(kTicksPerSecond);
  std::int64_t whole = ticks / tick_second;
  std::int64_t rest = ticks % tick_second;
  // Rounds down so the nanoseconds stay non-negative: -5,000,000 ticks from the epoch give 0 and
  // -5,000,000, which become -1 second and 500,000,000 nanoseconds.
  if (rest < 0) {
    rest += tick_second;
    --whole;
  }
  *seconds = whole;
  *nanoseconds = static_cast<std::uint32_t>(rest * 100);
}

}  // namespace platform::timezone
