// The launcher program holds each of its resources once: the notice browser
// module that it carries inside itself holds none, it is handed the
// launcher's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <vector>

#include "launcher/res/resources.h"

namespace {

// A file that cannot be opened gives an empty vector, which the test's first assertions catch.
std::vector<std::uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts matches of NEEDLE, overlapping ones included, because the search resumes one byte after
// each hit: "aa" occurs twice in "aaa". An empty needle would match at every position, so callers
// rule it out first.
int Count(const std::vector<std::uint8_t>& haystack, std::span<const std::uint8_t> needle) {
  // Built once, since its skip table depends on the needle alone and serves each search of the
  // loop.
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  int found = 0;
  for (auto at = haystack.begin();; ++at) {
    at = std::search(at, haystack.end(), searcher);
    // This test comes before the loop's increment, so the iterator never moves past the end.
    if (at == haystack.end()) return found;
    ++found;
  }
}

TEST(BrowserModuleTest, TheLauncherHoldsEachResourceOnceAndTheModuleNone) {
  // LAUNCHER_BINARY and BROWSER_MODULE are paths fixed when the test is compiled; both files are
  // searched as raw bytes and neither is run.
  const std::vector<std::uint8_t> launcher = ReadBytes(LAUNCHER_BINARY);
  const std::vector<std::uint8_t> module = ReadBytes(BROWSER_MODULE);
  ASSERT_FALSE(launcher.empty());
  ASSERT_FALSE(module.empty());
  const struct {
    const char* what;
    std::span<const std::uint8_t> bytes;
  } kResources[] = {
      {"background", launcher::res::Find("JPG", IDR_BACKGROUND_JPG)},
      {"button", launcher::res::Find("BITMAP", IDB_START_NORMAL, kLangKorean)},
      {"font", launcher::res::FindPage("TAHOMA.TTF")},
      {"bold font", launcher::res::FindPage("TAHOMABD.TTF")},
      {"page background", launcher::res::FindPage("SPLASHBG.GIF")},
      {"notice error page", launcher::res::Find("HTML", "NOTICEERR.HTM", kLangEnglish)},
  };
  for (const auto& r : kResources) {
    SCOPED_TRACE(r.what);
    // Without this, a resource that is not found would reach Count as an empty needle and give a
    // meaningless number.
    ASSERT_FALSE(r.bytes.empty());
    // The embedded module's bytes are part of the launcher, so a copy in the module would raise
    // this count to 2 as well as break the next check.
    EXPECT_EQ(Count(launcher, r.bytes), 1);
    EXPECT_EQ(Count(module, r.bytes), 0);
  }
}

}  // namespace
