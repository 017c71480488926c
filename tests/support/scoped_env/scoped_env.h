// One environment variable for one test.
//
// Implements: while a ScopedEnv lives, NAME holds the given value, or is
// removed when the value is std::nullopt; on destruction NAME gets its former
// value back, or is removed again when it was not set. Even a test that stops
// at a failed assertion leaves the environment as it found it.
//
// Does not implement: sharing between threads (the environment is
// process-wide: set it before any thread of the test starts).
//
//   test_support::ScopedEnv proxy("http_proxy", server.url());
//   test_support::ScopedEnv direct("no_proxy", std::nullopt);
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace test_support {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace test_support
