/*
 * Runs LoadVersionUrl under several environment values and compares the global buffer each time,
 * with a scope guard that puts the earlier environment back after each case.
 */
#include "launcher/app/version_url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets QUORVANEL_VERSION_URL for one scope.
class VersionUrlOverride {
 public:
  explicit VersionUrlOverride(const char* value) {
    // Copied at once, because changing the variable may invalidate the pointer from getenv; had_
    // tells an empty old value from an unset one.
    if (const char* old = std::getenv(kName)) saved_ = old, had_ = true;
    if (value) setenv(kName, value, 1); else unsetenv(kName);
  }
  ~VersionUrlOverride() {
    if (had_) setenv(kName, saved_.c_str(), 1); else unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "QUORVANEL_VERSION_URL";
  std::string saved_;
  bool had_ = false;
};

TEST(VersionUrl, BuiltInAddressUnlessTheEnvironmentGivesOneThatFits) {
  const std::string built_in = g_szBuiltInVersionUrl;
  ASSERT_LT(built_in.size(), kBuiltInVersionUrlSize);
  EXPECT_EQ(built_in.rfind("https://", 0), 0u);
  EXPECT_EQ(built_in.substr(built_in.size() - 9), "/version/");

  struct Case {
    const char* environment;
    std::string expected;
  };
  // 22 characters, 992 of filler and 9 more make 1023, the longest text that leaves room for the
  // terminator.
  const std::string longest = "http://127.0.0.1:8080/" + std::string(1023 - 31, 'v') + "/version/";
  const std::string too_long = longest + "x";
  const Case cases[] = {
      {nullptr, built_in},
      {"", built_in},
      {"http://127.0.0.1:8080/staging/version/", "http://127.0.0.1:8080/staging/version/"},
      {longest.c_str(), longest},
      {too_long.c_str(), built_in},   // 1024 bytes do not fit: refused, not cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment ? std::to_string(std::strlen(c.environment)) : "unset");
    // Junk from the first byte to the last, so bytes that the load fails to overwrite show in the
    // comparison.
    std::memset(g_szVersionUrl, 'x', sizeof g_szVersionUrl);
    VersionUrlOverride environment(c.environment);
    LoadVersionUrl();
    EXPECT_EQ(std::string(g_szVersionUrl), c.expected);
  }
}

}  // namespace
