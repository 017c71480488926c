// The process's local time zone as libc holds it, loaded once and again only
// when it may have changed.
//
// Implements: refresh_local_zone(), the tzset() that local time and zone
// conversions need before localtime_r. With TZ unset (every normal desktop)
// glibc's own tzset() reads the status of /etc/localtime on every call, which
// in an update run means thousands of system calls. Here the zone is loaded at
// the first call, again at once when TZ's value differs from the last load,
// and otherwise at most once a second, so that a zone changed in the system
// settings still counts within a second.
//
// Does not implement: setting TZ (the game inherits the launcher's
// environment), zone names or offsets (platform/timezone/timezone.h).
#pragma once

namespace platform::clock {

// Safe from any thread; tzset() and localtime_r lock inside libc. Returns
// the number of loads so far: what a caller worked out from the zone holds
// while that number stays the same.
unsigned long refresh_local_zone();

}  // namespace platform::clock
