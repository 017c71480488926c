// The adapter of this machine through surfaceless EGL, and the driver file
// search over folders of the test's own.
#include "platform/adapter/adapter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "tests/support/temp_dir/temp_dir.h"

namespace platform::adapter {
namespace {

TEST(Adapter, IdentifiesThisMachinesAdapterAndFindsItsDriverFile) {
  Identity identity;
  std::string error;
  ASSERT_TRUE(identify_default_adapter(&identity, &error)) << error;
  EXPECT_FALSE(identity.renderer.empty());
  ASSERT_FALSE(identity.driver_name.empty()) << "Mesa names its driver";

  // Mesa's own files live in the multiarch folder, the first one searched.
  ASSERT_FALSE(driver_folders().empty());
  const DriverFile file = find_driver_file(identity.driver_name, driver_folders());
  EXPECT_EQ(file.path, driver_folders().front() + identity.driver_name + "_dri.so");
  EXPECT_GT(file.birth_seconds, 0);

  // A second identification starts from a clean state.
  Identity again;
  ASSERT_TRUE(identify_default_adapter(&again, &error)) << error;
  EXPECT_EQ(again.renderer, identity.renderer);
}

TEST(Adapter, DriverFileIsTheFirstRegularFileInFolderOrder) {
  test_support::TempDir dir("adapter_test");
  const std::vector<std::string> folders = {dir / "a/", dir / "b/", dir / "c/"};
  const std::time_t before = std::time(nullptr);
  test_support::WriteFile(dir / "b/gpu_dri.so", "b");
  test_support::WriteFile(dir / "c/gpu_dri.so", "c");
  std::filesystem::create_directories(dir / "a/gpu_dri.so");  // a folder, not a driver
  test_support::WriteFile(dir / "a/lone_dri.so", "a");
  test_support::WriteFile(dir / "other_dri.so", "outside");
  const std::time_t after = std::time(nullptr);

  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"gpu", dir / "b/gpu_dri.so"},  // the folder of that name in a/ is passed over
      {"lone", dir / "a/lone_dri.so"},
      {"missing", ""},
      {"", ""},
      {"../other", ""},  // names a file outside the folders
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriverFile file = find_driver_file(c.name, folders);
    EXPECT_EQ(file.path, c.expected);
    if (c.expected.empty()) {
      EXPECT_EQ(file.birth_seconds, 0);
    } else {
      // File times and time() come from different kernel clocks, which
      // may be up to a tick apart either way.
      EXPECT_GE(file.birth_seconds, before - 1);
      EXPECT_LE(file.birth_seconds, after + 1);
    }
  }
}

}  // namespace
}  // namespace platform::adapter
