// tzset() on the first call, when TZ changes, and at most once a second.
#include "platform/clock/local_zone.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/clock/clock.h"

namespace platform::clock {

namespace {

constexpr std::uint32_t kRecheckMs = 1000;

std::mutex g_lock;
bool g_loaded = false;
bool g_tz_set = false;
std::string g_tz;  // TZ's value at the last load, when it was set
std::uint32_t g_loaded_at = 0;
unsigned long g_loads = 0;

}  // namespace

unsigned long refresh_local_zone() {
  const std::uint32_t now = milliseconds();
  std::lock_guard<std::mutex> guard(g_lock);
  const char* tz = std::getenv("TZ");
  const bool same_tz = tz != nullptr ? g_tz_set && g_tz == tz : !g_tz_set;
  if (g_loaded && same_tz && now - g_loaded_at < kRecheckMs) return g_loads;
  tzset();
  ++g_loads;
  g_loaded = true;
  g_loaded_at = now;
  g_tz_set = tz != nullptr;
  if (tz != nullptr) g_tz.assign(tz);
  return g_loads;
}

}  // namespace platform::clock
