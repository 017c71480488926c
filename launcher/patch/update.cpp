// The update object: construction, SetWorkDir, BeginRun, Cleanup.
#include "launcher/patch/update.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/patch/folder_lock.h"
#include "launcher/patch/manifest_check.h"
#include "launcher/patch/patch_format.h"
#include "launcher/patch/verified_tree.h"
#include "platform/files/files.h"

namespace {

// True when NAME stays inside the current folder: relative, no ".." part.
// The file list name comes from the server; it must never name a file
// elsewhere for Cleanup to delete.
bool IsLocalName(const char* name) {
  if (name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
  const char* part = name;
  while (*part != '\0') {
    std::size_t length = std::strcspn(part, "/\\");
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    part += length;
    if (*part != '\0') ++part;
  }
  return true;
}

}  // namespace

cQuorvanelUpdate::cQuorvanelUpdate() : m_TrustedKey(BuiltInTrustedKey()), m_Channel(BuiltInChannel()) {
  std::snprintf(m_szVersion, sizeof m_szVersion, "%s", kFirstVersion);
}

cQuorvanelUpdate::~cQuorvanelUpdate() { m_Net.CloseInternet(); }

bool cQuorvanelUpdate::SetWorkDir(UpdateRunWindow* window) {
  m_hWnd = window;
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  if (error || folder.size() >= sizeof m_szWorkDir) return false;
  std::memcpy(m_szWorkDir, folder.c_str(), folder.size() + 1);
  return true;
}

bool cQuorvanelUpdate::BeginRun(UpdateRunWindow* window, const char* /*base_url*/) {
  // A current folder that cannot be read (gone, too long) is no failure here:
  // the run's next step, ReadLocalVersion, takes the launcher's folder as the
  // working folder and makes it the current one.
  SetWorkDir(window);
  m_Net.m_hWnd = window;
  m_Net.OpenInternet();
  m_szFileList[0] = '\0';
  m_pVerified.reset();
  m_pRepair.reset();
  m_Failover.Reset();
  return m_Net.m_hInternet != nullptr;
}

void cQuorvanelUpdate::Cleanup() {
  // Every deletion may fail (the file was never made); none is reported.
  const bool list_named = IsLocalName(m_szFileList);
  if (list_named) platform::files::delete_file(m_szFileList);
  platform::files::delete_file(patch_format::kDeleteList);
  platform::files::delete_file(patch_format::kVersionFile);
  platform::files::delete_file(patch_format::kLocalList);
  if (list_named) {
    platform::files::delete_file(m_szFileList + std::string(patch_format::kListArchiveExtension));
  }
  m_Net.CloseInternet();
}
