// The installed version, kept in the registry, and beside it the serial of
// the last verified manifest.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/app/registry_functions.h"
#include "launcher/app/update_log.h"
#include "launcher/patch/update.h"
#include "platform/registry/registry.h"

namespace {

constexpr const char* kVersionKey = "Software\\Derumo\\Quorvanel_LF";
constexpr const char* kVersionValue = "UpdateVersion";
constexpr const char* kSerialValue = "ManifestSerial";

// Copies SOURCE into the 260-byte field DEST, cut at 259 characters.
void CopyField(char (&dest)[260], const char* source) { std::snprintf(dest, sizeof dest, "%s", source); }

// Why the registry store could neither give nor take the version, from what
// the store said: into STATUS for the status line and into the log. A
// damaged store is named by its path (moving it away lets the programs start
// a new one).
void NoteStoreFailure(char (&status)[1024]) {
  namespace registry = platform::registry;
  const std::string path = registry::store_path();
  std::string cause = registry::last_store_error();
  for (const std::string& prefix : {"registry store \"" + path + "\": ", std::string("damaged: ")}) {
    if (cause.rfind(prefix, 0) == 0) cause.erase(0, prefix.size());
  }
  if (cause.empty()) cause = "it cannot be opened";
  const std::string where = path.empty() ? "" : path + ": ";
  if (registry::last_store_damaged()) {
    std::snprintf(status, sizeof status, "Registry store damaged: %s", path.c_str());
    WriteLogFlush("[ERROR] Registry store damaged: %s%s\n", where.c_str(), cause.c_str());
  } else {
    std::snprintf(status, sizeof status, "Registry store failed: %s%s", where.c_str(), cause.c_str());
    WriteLogFlush("[ERROR] Registry store failed: %s%s\n", where.c_str(), cause.c_str());
  }
}

}  // namespace

bool cQuorvanelUpdate::ReadLocalVersion(const char* launcher_dir) {
  if (launcher_dir != nullptr) CopyField(m_szWorkDir, launcher_dir);
  m_szStoreFailure[0] = '\0';
  char version[kRegValueSize] = {};
  if (ReadRegValue(kVersionKey, version, kVersionValue, HKEY_CURRENT_USER) == REG_FAIL) {
    if (WriteRegValue(kVersionKey, kFirstVersion, kVersionValue, HKEY_CURRENT_USER) == REG_FAIL) {
      NoteStoreFailure(m_szStoreFailure);
      return false;
    }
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

std::uint64_t cQuorvanelUpdate::ReadManifestSerial() {
  char text[kRegValueSize] = {};
  if (ReadRegValue(kVersionKey, text, kSerialValue, HKEY_CURRENT_USER) == REG_FAIL) return 0;
  std::uint64_t serial = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, serial);
  if (error != std::errc() || stop != end) {
    // Only this program writes the value; whatever else stands there
    // protects nothing.
    WriteLogFlush("[WARNING] %s [%s] in the registry is not a serial; taken as none\n", kSerialValue, text);
    return 0;
  }
  return serial;
}

bool cQuorvanelUpdate::WriteManifestSerial(std::uint64_t serial) {
  const std::string text = std::to_string(serial);
  return WriteRegValue(kVersionKey, text.c_str(), kSerialValue, HKEY_CURRENT_USER) != REG_FAIL;
}
