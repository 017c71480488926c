// Local time and the millisecond clock on clock_gettime and tzdata.
#include "platform/clock/clock.h"

#include <cerrno>
#include <ctime>

#include "platform/clock/local_zone.h"

namespace platform::clock {

SystemTime local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // localtime_r reads TZ only once on its own; a changed TZ counts this way.
  refresh_local_zone();
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return SystemTime{
      static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint16_t>(local.tm_mon + 1),
      static_cast<std::uint16_t>(local.tm_wday),        static_cast<std::uint16_t>(local.tm_mday),
      static_cast<std::uint16_t>(local.tm_hour),        static_cast<std::uint16_t>(local.tm_min),
      static_cast<std::uint16_t>(local.tm_sec),         static_cast<std::uint16_t>(now.tv_nsec / 1000000),
  };
}

std::uint32_t milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);  // wraps after 49.7 days, as timeGetTime does
}

void sleep_ms(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal handler must not cut the pause short.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace platform::clock
