/*
 * Chooses the role of the process from its own file name. A first stage, whose extension is not
 * .dmy, copies its program file to a .dmy file in the same folder, starts that with the same
 * arguments and exits. The started copy comes through Prepare again, is recognised by its
 * extension and gets true, so its caller goes on to the window. Prepare has to run first, because
 * it fills the name, folder and argument buffers that SpawnDummy and GetLauncherDir read.
 */
#include "launcher/app/launcher_process.h"

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/app/process_functions.h"
#include "launcher/app/update_log.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/files/unique_file.h"
#include "platform/msgbox/msgbox.h"

namespace {

constexpr std::size_t kModulePathSize = 260;  // the launcher's path limit
constexpr const char* kCaption = "Quorvanel Launcher";

using platform::msgbox::Answer;
using platform::msgbox::Buttons;
using platform::msgbox::Icon;

}  // namespace

cLauncherProcess::cLauncherProcess()
    : m_szOwnName(), m_szDummyName(), m_szLauncherDir(), m_szArgs() {}

bool cLauncherProcess::Prepare(const char* command_line) {
  if (std::strlen(command_line) >= sizeof m_szArgs) {
    WriteLogFlush("Launcher arguments of %zu bytes are longer than %zu.\n", std::strlen(command_line),
                  sizeof m_szArgs - 1);
    return false;
  }
  std::snprintf(m_szArgs, sizeof m_szArgs, "%s", command_line);  // fits: checked above

  const std::string module = platform::files::module_path();
  if (module.empty()) {
    WriteLogFlush("The launcher's own path cannot be read (error %d).\n", platform::files::last_error());
    return false;
  }
  if (module.size() >= kModulePathSize) {
    WriteLogFlush("Launcher path of %zu bytes is longer than %zu.\n", module.size(), kModulePathSize - 1);
    return false;
  }
  char lowered[kModulePathSize];
  platform::ascii_case::LowerInto(module.c_str(), lowered);
  const platform::files::SplitPath parts = platform::files::split_path(lowered);
  // Each part is shorter than the 260-byte path, so all of them fit.
  std::snprintf(m_szOwnName, sizeof m_szOwnName, "%s%s", parts.fname.c_str(), parts.ext.c_str());
  std::snprintf(m_szLauncherDir, sizeof m_szLauncherDir, "%s%s", parts.drive.c_str(), parts.dir.c_str());
  // For /opt/game/launcher.exe the own name is launcher.exe and the dummy name launcher.dmy; in
  // the dummy process both are launcher.dmy.
  std::snprintf(m_szDummyName, sizeof m_szDummyName, "%s.dmy", parts.fname.c_str());

  // The dummy process skips this search, since the name and folder looked for are its own.
  if (!IsDummyName(m_szOwnName) && IsProcessRunning(m_szDummyName, m_szLauncherDir)) {
    // Nothing can be asked without a display, and the window a new dummy
    // would show could not open either.
    if (!platform::msgbox::initialize_gtk()) {
      platform::msgbox::show(kCaption, kNoDisplayText, Buttons::kOk, Icon::kError);
      // Lets InitInstance end without adding its missing-information warning.
      m_bNoDisplay = true;
      return false;
    }
    const Answer answer = platform::msgbox::show(
        kCaption, "업데이트 프로그램이 실행중입니다. 해당 프로그램을 종료하시겠습니까?", Buttons::kYesNo,
        Icon::kNone);
    if (answer != Answer::kYes) return false;
    TerminateProcessByName(m_szDummyName, m_szLauncherDir);
    // Gives the ended process time to go before SpawnDummy copies over the file it ran from.
    platform::clock::sleep_ms(2000);
  }
  if (IsDummyName(m_szOwnName)) return true;
  // Comes back only on failure, as success ends the process inside the call.
  SpawnDummy(m_szOwnName);
  return false;
}

bool cLauncherProcess::SpawnDummy(const char* own_name) {
  const std::string source = std::string(m_szLauncherDir) + own_name;
  const std::string target = std::string(m_szLauncherDir) + m_szDummyName;

  // A read-only dummy file left from an earlier run must not stop the copy.
  if (const platform::files::UniqueFile existing(std::fopen(platform::files::resolve(target).c_str(), "r"));
      existing) {
    const std::uint32_t attributes = platform::files::get_attributes(target);
    // The invalid marker is tested first so that it is never masked and written back as
    // attributes.
    const bool cleared = attributes != platform::files::kInvalidAttributes &&
                         platform::files::set_attributes(target, attributes & ~platform::files::kAttrReadOnly);
    if (!cleared) {
      char text[kNameSize + 64];
      std::snprintf(text, sizeof text, "A file(%s) attribute (~RO) is not changing.", m_szDummyName);
      // Not fatal: the copy below is still tried and reports its own failure.
      platform::msgbox::show("WARNING", text, Buttons::kOk, Icon::kNone);
    }
  }

  if (!platform::files::copy_file(source, target, false)) {
    WriteLogFlush("Copy of %s to %s failed: %s\n", source.c_str(), target.c_str(),
                  std::strerror(platform::files::last_error()));
    platform::msgbox::show(kCaption, "Please Check Running Directory is 'Read Only'.", Buttons::kOk,
                           Icon::kInformation);
    return false;
  }
  if (!RunProcess(m_szDummyName, m_szArgs)) {
    platform::msgbox::show(kCaption, "런쳐 구동에 실패하였습니다.", Buttons::kOk, Icon::kInformation);
    return false;
  }
  // _exit flushes no stdio buffers, so the log is closed before it.
  CloseUpdateLog();
  // No exit handlers and no static destructors: the application's destructor
  // must not delete the dummy file that is just starting.
  _exit(0);
}

// The extension is compared with its dot and without regard to case, so Launcher.DMY counts too.
bool cLauncherProcess::IsDummyName(const char* file_name) {
  return strcasecmp(platform::files::split_path(file_name).ext.c_str(), ".dmy") == 0;
}

// Cuts the folder to fit and always terminates it, unless out_size is 0, when nothing is written.
// With /opt/game/ and a size of 8, length goes from 10 to 9, then to 7, giving /opt/ga.
void cLauncherProcess::GetLauncherDir(char* out, std::size_t out_size) const {
  if (out_size == 0) return;
  std::size_t length = std::strlen(m_szLauncherDir);
  if (length > 0) --length;  // the trailing separator
  if (length >= out_size) length = out_size - 1;
  std::memcpy(out, m_szLauncherDir, length);
  out[length] = '\0';
}
