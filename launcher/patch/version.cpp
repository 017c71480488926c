// The installed version, kept in the registry.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "launcher/app/registry_functions.h"
#include "launcher/patch/update.h"

namespace {

constexpr const char* kVersionKey = "Software\\Derumo\\Quorvanel_LF";
constexpr const char* kVersionValue = "UpdateVersion";

// Copies SOURCE into the 260-byte field DEST, cut at 259 characters.
void CopyField(char (&dest)[260], const char* source) { std::snprintf(dest, sizeof dest, "%s", source); }

}  // namespace

bool cQuorvanelUpdate::ReadLocalVersion(const char* launcher_dir) {
  if (launcher_dir != nullptr) CopyField(m_szWorkDir, launcher_dir);
  char version[kRegValueSize] = {};
  if (ReadRegValue(kVersionKey, version, kVersionValue, HKEY_CURRENT_USER) == REG_FAIL) {
    if (WriteRegValue(kVersionKey, kFirstVersion, kVersionValue, HKEY_CURRENT_USER) == REG_FAIL) return false;
    CopyField(version, kFirstVersion);
  }
  CopyField(m_szVersion, version);
  // From here on every relative name of the run resolves in the launcher's
  // folder; a failure shows later, when its files cannot be found.
  std::error_code ignored;
  std::filesystem::current_path(m_szWorkDir, ignored);
  return true;
}

bool cQuorvanelUpdate::WriteVersion(const char* version) {
  return WriteRegValue(kVersionKey, version, kVersionValue, HKEY_CURRENT_USER) != REG_FAIL;
}
