// A time zone for one test.
//
// Implements: while a ScopedZone lives, TZ names the given zone (tzset is
// called); on destruction TZ gets its former value back, or is removed again
// when it was not set.
//
// Does not implement: sharing between threads (the environment is
// process-wide: set the zone before any thread of the test starts).
//
//   test_support::ScopedZone zone("Asia/Seoul");
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace test_support {

class ScopedZone {
 public:
  explicit ScopedZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace test_support
