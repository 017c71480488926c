// The launcher program.
#include "launcher/app/command_line.h"
#include "launcher/app/launcher_app.h"

#include <string>

// Constructed before main: opens the update log and writes its start lines.
CLauncherApp theApp;

int main(int argc, char** argv) {
  const std::string arguments = JoinArguments(argc, argv);
  theApp.m_lpCmdLine = arguments.c_str();
  theApp.InitInstance();
  return 0;
}
