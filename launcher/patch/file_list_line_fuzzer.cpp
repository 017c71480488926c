// Fuzzes the file list line parser and what follows a parsed record: the
// confinement check and the folders made for its archive, which must never
// appear outside the launcher's folder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "launcher/patch/file_info_line.h"
#include "launcher/patch/inside_path.h"
#include "launcher/patch/patch_files_fuzz_support.h"
#include "tests/support/update_object/test_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static patch_files_fuzz::Sandbox sandbox;
  sFileInfo info;
  const bool parsed = ReadFileInfo(reinterpret_cast<const char*>(data), size, info);
  if (parsed && size >= 260) std::abort();
  for (const char* text : {info.szName, info.szTime, info.szArchive}) {
    if (strnlen(text, 260) >= 260) std::abort();
  }
  if (!parsed) return 0;
  const char* archive = std::strncmp(info.szArchive, "./", 2) == 0 ? info.szArchive + 2 : info.szArchive;
  if (!IsInsidePath(archive)) return 0;
  sandbox.Reset();
  test_support::TestUpdate update;
  update.MakeFolders(info.szArchive + 1);
  sandbox.Check();
  return 0;
}
