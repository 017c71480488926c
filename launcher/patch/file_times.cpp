// File times of the patch client: the patch server's clock and the rule by
// which a local file's time matches the server's.
//
// The patch server publishes every time in patch time, UTC + 540 minutes.
// Conversions work in whole minutes; a converted time has second 0. The
// comparison is to the minute and accepts a daylight-saving shift either way
// or the difference between the local zone and patch time.
#include <cstdint>

#include "launcher/app/update_log.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/update.h"
#include "platform/timezone/timezone.h"

namespace tz = platform::timezone;
using platform::clock::SystemTime;

namespace {

// TIME moved by MINUTES, in whole minutes (second and millisecond become 0).
bool MoveMinutes(const SystemTime& time, std::int64_t minutes, SystemTime& out) {
  tz::FileTime ft = 0;
  if (!tz::system_time_to_file_time(time, &ft)) return false;
  const std::int64_t whole = static_cast<std::int64_t>(ft / tz::kTicksPerMinute) + minutes;
  if (whole < 0 || whole > static_cast<std::int64_t>(0x7FFFFFFFFFFFFFFFull / tz::kTicksPerMinute)) {
    return false;
  }
  return tz::file_time_to_system_time(static_cast<tz::FileTime>(whole) * tz::kTicksPerMinute, &out);
}

// The minutes between the local clock and patch time: bias, the daylight bias
// while daylight time is in effect, and 540. False when the zone is unknown.
bool PatchTimeOffset(std::int64_t& minutes) {
  tz::TimeZoneInformation zone{};
  const std::uint32_t state = tz::get_time_zone_information(&zone);
  if (state == tz::kTimeZoneIdInvalid) return false;
  const std::int64_t daylight = state == tz::kTimeZoneIdDaylight ? zone.daylight_bias : 0;
  minutes = zone.bias + daylight + patch_format::kPatchTimeBiasMinutes;
  return true;
}

// One line of the outdated test: TAG, the file, the local time as LABEL and
// the server's time, and the VERDICT.
void LogComparison(const char* tag, const char* name, const char* label, const SystemTime& local,
                   const SystemTime& server, const char* verdict) {
  WriteLogFlush("%s %50s [%s:%02d/%02d/%02d/%02d:%02d], [PATCH FILE:%02d/%02d/%02d/%02d:%02d] <-> %s\n", tag, name,
                label, local.year, local.month, local.day, local.hour, local.minute, server.year, server.month,
                server.day, server.hour, server.minute, verdict);
}

}  // namespace

bool cQuorvanelUpdate::IsTimeDifferent(const SystemTime& a, const SystemTime& b) {
  return a.year != b.year || a.month != b.month || a.day != b.day || a.hour != b.hour ||
         a.minute != b.minute;
}

bool cQuorvanelUpdate::LocalToPatchTime(const SystemTime& local, SystemTime& patch) {
  std::int64_t offset = 0;
  if (!PatchTimeOffset(offset)) return false;
  return MoveMinutes(local, offset, patch);
}

bool cQuorvanelUpdate::PatchTimeToLocal(const SystemTime& patch, SystemTime& local) {
  std::int64_t offset = 0;
  if (!PatchTimeOffset(offset)) return false;
  return MoveMinutes(patch, -offset, local);
}

bool cQuorvanelUpdate::IsTimeOutdated(const sFileInfo& server, const SystemTime& L, const SystemTime& S) {
  if (!IsTimeDifferent(L, S)) return false;

  tz::TimeZoneInformation zone{};
  if (tz::get_time_zone_information(&zone) != tz::kTimeZoneIdInvalid) {
    // A daylight-saving shift either way, as the zone defines it, whether or
    // not it is in effect now. Without daylight saving both repeat the test
    // above and cannot match.
    SystemTime L1{};
    if (MoveMinutes(L, zone.daylight_bias, L1) && !IsTimeDifferent(L1, S)) {
      LogComparison("[-DayLight Bias Check]", server.szName, "Local", L1, S, "Same Time");
      return false;
    }
    SystemTime L2{};
    if (MoveMinutes(L, -static_cast<std::int64_t>(zone.daylight_bias), L2) && !IsTimeDifferent(L2, S)) {
      LogComparison("[+DayLight Bias Check]", server.szName, "Local", L2, S, "Same Time");
      return false;
    }
  }

  SystemTime P{};
  if (!LocalToPatchTime(L, P)) {
    WriteLogFlush("[GMT+CONVERT FAIL] %50s [%8d|%s]\n", server.szName, server.nSize, server.szTime);
    return true;
  }
  if (!IsTimeDifferent(P, S)) {
    LogComparison("[GMT DIFF]", server.szName, "GMT", P, S, "Same Time");
    return false;
  }
  LogComparison("[DIFF]", server.szName, "GMT", P, S, "Difference Time");
  return true;
}
