// Fuzzes the version file reader: every stored text stays a terminated text
// of its field, and at most 16 patch addresses are kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/patch/patch_files_fuzz_support.h"
#include "launcher/patch/version_file.h"
#include "tests/support/update_object/test_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static patch_files_fuzz::Sandbox sandbox;
  sandbox.Write(sandbox.game() / "version", std::string(reinterpret_cast<const char*>(data), size));
  test_support::TestUpdate update;
  if (!ReadVersionFile("version", update)) std::abort();
  if (update.m_nPatchUrls < 0 || update.m_nPatchUrls > MAX_PATCH_URLS) std::abort();
  for (const char* text : {update.m_szServerVersion, update.m_szNoticeUrl, update.m_szFileList}) {
    if (strnlen(text, 260) >= 260) std::abort();
  }
  for (int i = 0; i < update.m_nPatchUrls; ++i) {
    if (strnlen(update.m_szPatchUrl[i], 260) >= 260) std::abort();
  }
  return 0;
}
