// The launcher's process functions on the process layer.
#include "launcher/app/process_functions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/app/update_log.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/files.h"
#include "platform/process/process.h"

namespace {

// The program file EXE_NAME in FOLDER, as it exists.
std::string ProgramPath(const char* exe_name, const char* folder) {
  std::string path = folder;
  // An empty folder adds no separator, so the bare name is resolved against the current folder
  // instead of becoming "/name".
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return platform::files::resolve(path + exe_name);
}

}  // namespace

bool RunProcess(const char* program, const char* arguments) {
  char command_line[kCommandLineSize];
  const int length = std::snprintf(command_line, sizeof command_line, "%s %s", program, arguments);
  // snprintf returns the length the whole line needs without its NUL, so 1024 already means a cut
  // line while 1023 fits. The negative case is tested first because the cast would turn it into a
  // huge number.
  if (length < 0 || static_cast<unsigned>(length) >= sizeof command_line) {
    // A cut argument list would start the program wrongly: refuse it.
    WriteLogFlush("GAMESTART - RunProcess() - command line of %d bytes is longer than %u.\n", length,
                  kCommandLineSize - 1);
    WriteLogRaw("<<<GAME EXCUTE FAIL!>>>\n ");
    return false;
  }
  WriteLogFlush("GAMESTART - RunProcess() - Buffer copy done.\n");
  WriteLogFlush("GAMESTART - RunProcess() - process info buffer clear\n");

  std::string error;
  if (!platform::process::start(command_line, &error)) {
    WriteLogRaw("<<<GAME EXCUTE FAIL!>>>\n ");
    WriteLogFlush("GAMESTART - RunProcess() - %s\n", error.c_str());
    return false;
  }
  WriteLogRaw("<<<GAME EXCUTE SUCCESS!>>>\n ");
  WriteLogFlush("GAMESTART - RunProcess() - process creation done.\n");
  // Nothing to close: the process layer keeps no handles.
  WriteLogFlush("GAMESTART - RunProcess() - process close handles.\n");
  return true;
}

bool IsProcessRunning(const char* exe_name, const char* folder) {
  const std::string wanted = platform::ascii_case::ToLower(exe_name);
  const std::string path = ProgramPath(exe_name, folder);
  for (const platform::process::RunningProgram& program : platform::process::list_running()) {
    // Name and folder must both match; the same name running from elsewhere lets the search go on
    // to the next program.
    if (program.pid != 0 && platform::ascii_case::ToLower(program.exe_name) == wanted &&
        platform::process::runs_from(program, path))
      return true;
  }
  return false;
}

bool TerminateProcessByName(const char* exe_name, const char* folder) {
  const std::string wanted = platform::ascii_case::ToUpper(exe_name);
  // Every name contains the empty text: never end an arbitrary program.
  if (wanted.empty()) return true;
  // EXE_NAME may be only part of a file name, so this path need not name an existing file; the
  // folder part still limits which programs match.
  const std::string path = ProgramPath(exe_name, folder);
  for (const platform::process::RunningProgram& program : platform::process::list_running()) {
    if (program.pid == 0 ||
        platform::ascii_case::ToUpper(program.exe_name).find(wanted) == std::string::npos ||
        !platform::process::runs_from(program, path)) {
      continue;
    }
    // The first match decides the result: if it cannot be ended, later matches are not tried, and
    // if it is ended, further copies keep running. A caller that needs all of them gone has to
    // call again.
    return platform::process::kill_process(program);
  }
  return true;
}
