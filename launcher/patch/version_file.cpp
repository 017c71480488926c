// The version check against the patch server's version file, which also
// names the patch servers, the notice page and the server file list of the
// run.
#include "launcher/patch/version_file.h"

#include <cstdio>
#include <cstring>

#include "launcher/app/update_log.h"
#include "launcher/patch/line_reader.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/token.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/files.h"
#include "platform/files/unique_file.h"

namespace {

constexpr std::size_t kVersionLineSize = 10240;  // a line holds up to 10239 characters

}  // namespace

bool ReadVersionFile(const char* path, cQuorvanelUpdate& update) {
  const platform::files::UniqueFile file(std::fopen(platform::files::resolve(path).c_str(), "r"));
  if (!file) return false;

  update.m_nPatchUrls = 0;
  update.m_szServerVersion[0] = '\0';
  // Every token of a line fits these buffers, so a value is never cut: one of
  // 260 characters or more is skipped whole.
  char line[kVersionLineSize];
  char key[kVersionLineSize];
  char value[kVersionLineSize];
  LineReader reader(file.get(), line, sizeof line);
  cTokenS token;
  for (LineReader::Result result; (result = reader.Next()) != LineReader::kEnd;) {
    if (result == LineReader::kTooLong) {
      WriteLogFlush("[ERROR] %s line %d: 10240 characters or more, skipped\n", path, reader.LineNumber());
      continue;
    }
    if (!token.SetData(line, static_cast<int>(reader.Length()))) continue;
    token.GetToken(key, sizeof key, "=", 1);
    token.GetToken(value, sizeof value, ";", 1);
    TrimText(key);
    TrimText(value);

    char* field = nullptr;
    const bool patch = platform::ascii_case::EqualNoCase(key, "patch");
    if (platform::ascii_case::EqualNoCase(key, "version")) {
      field = update.m_szServerVersion;
    } else if (platform::ascii_case::EqualNoCase(key, "notice")) {
      field = update.m_szNoticeUrl;
    } else if (platform::ascii_case::EqualNoCase(key, "filelist")) {
      field = update.m_szFileList;
    } else if (patch) {
      if (update.m_nPatchUrls >= MAX_PATCH_URLS) break;  // a 17th address ends the reading
      field = update.m_szPatchUrl[update.m_nPatchUrls];
    }
    if (field == nullptr) continue;

    const std::size_t length = std::strlen(value);
    if (length >= patch_format::kTextSize) {
      WriteLogFlush("[ERROR] %s line %d: value of %s has 260 characters or more, skipped\n", path,
                    reader.LineNumber(), key);
      continue;
    }
    std::memcpy(field, value, length + 1);
    if (patch) ++update.m_nPatchUrls;
  }
  return true;
}

bool cQuorvanelUpdate::CheckVersion(const char* base_url) {
  const std::string local = std::string("/") + patch_format::kVersionFile;
  if (!m_Net.FetchFile(local.c_str(), patch_format::kVersionFile, m_szWorkDir, base_url, kVersionFileCap)) {
    return false;
  }
  if (!ReadVersionFile(patch_format::kVersionFile, *this)) return false;
  if (platform::ascii_case::EqualNoCase(m_szVersion, m_szServerVersion)) return true;
  std::snprintf(m_szVersion, sizeof m_szVersion, "%s", m_szServerVersion);
  return false;
}
