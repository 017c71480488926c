// Feeds arbitrary bytes to everything the tool reads from outside: an old
// tree's version file and file list, delete-list lines, names and addresses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkpatch/delete_list.h"
#include "tools/mkpatch/file_list.h"
#include "tools/mkpatch/names.h"
#include "tools/mkpatch/urls.h"
#include "tools/mkpatch/version_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<mkpatch::ListEntry> entries;
  std::string error;
  if (mkpatch::parse_list(text, entries, error)) {
    // What was read must read back the same once written again.
    std::vector<mkpatch::ListEntry> again;
    if (!mkpatch::parse_list(mkpatch::list_text(entries), again, error)) __builtin_trap();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (mkpatch::server_line(again[i]) != mkpatch::server_line(entries[i])) __builtin_trap();
    }
  }
  const mkpatch::VersionInfo info = mkpatch::parse_version_file(text);
  if (info.patch_urls.size() > mkpatch::kMaxPatchUrls) __builtin_trap();
  std::string folder;
  mkpatch::patch_url_problem(text, folder);
  mkpatch::version_url_problem(text, folder);
  mkpatch::notice_url_problem(text);
  mkpatch::path_problem(text);
  if (mkpatch::delete_entry_problem(text).empty()) mkpatch::deletes_file(text, "data/a.txt");
  return 0;
}
