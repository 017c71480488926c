// Fuzzes the delete list: whatever it names, nothing outside the launcher's
// folder is deleted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "launcher/patch/delete_list.h"
#include "launcher/patch/patch_files_fuzz_support.h"
#include "tests/support/update_object/test_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static patch_files_fuzz::Sandbox sandbox;
  sandbox.Reset();
  sandbox.Write(sandbox.game() / "dellist", std::string(reinterpret_cast<const char*>(data), size));
  test_support::TestUpdate update;
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", sandbox.game().c_str());
  ApplyDeleteListFile("dellist", update);
  sandbox.Check();
  return 0;
}
