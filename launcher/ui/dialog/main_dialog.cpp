// RunMainDialog: the main window of the dummy process.
#include "launcher/ui/dialog/main_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "launcher/app/launcher_process.h"
#include "launcher/app/update_log.h"
#include "launcher/patch/update_run.h"
#include "launcher/ui/dialog/adapter_check.h"
#include "launcher/ui/dialog/gtk_dialog_window.h"
#include "launcher/ui/dialog/launcher_dlg.h"
#include "platform/ascii_case/ascii_case.h"
#include "platform/files/files.h"
#include "platform/msgbox/msgbox.h"
#include "platform/ui_queue/glib_queue.h"

namespace {

constexpr unsigned kWorkerCallGapMs = 8;

// The launcher knows its folder lowered, as Windows names a path whatever
// its letter case. The window's run gets it as the file system spells it:
// a lowered name that is not the folder's own would make every path of the
// update be resolved letter case by letter case (reading each folder on the
// way) and could not become the working folder.
std::string FolderAsSpelled(const char* launcher_dir) {
  const std::string module = platform::files::module_path();
  const std::size_t slash = module.rfind('/');
  if (slash == std::string::npos) return launcher_dir;
  std::string folder = module.substr(0, slash);
  return platform::ascii_case::EqualNoCase(folder, launcher_dir) ? folder : std::string(launcher_dir);
}

}  // namespace

void RunMainDialog(const char* launcher_dir, const char* args) {
  if (!platform::msgbox::initialize_gtk()) {
    platform::msgbox::show(kLauncherCaption, kNoDisplayText, platform::msgbox::Buttons::kOk,
                           platform::msgbox::Icon::kError);
    return;
  }
  // The adapter check runs beside the window's making, its skin and its
  // first frame (not beside GTK's start, whose own modules it would hold
  // up); the window waits for it after.
  auto adapter = std::make_unique<AdapterCheck>();
  // None of these is ever destroyed: a parked worker stays blocked inside the
  // dialog until the process ends, and may still hold the update object.
  // The worker's calls wake the window at most every half frame (60 Hz): a
  // run sends several per file, which the window would otherwise take one
  // loop turn each for, on a core the run could use.
  auto* queue = new platform::ui_queue::GlibQueue(nullptr, G_PRIORITY_DEFAULT_IDLE, kWorkerCallGapMs);
  auto* window = new GtkDialogWindow(std::move(adapter));
  auto* dialog = new CLauncherDlg(*window, *queue, FolderAsSpelled(launcher_dir).c_str(), args);
  window->RunModal(*dialog);

  // From here on no worker changes anything or waits for the window.
  dialog->SuspendWorker();
  queue->Close();
  window->Destroy();
  if (dialog->WorkerActive()) {
    // A worker still runs code (a run that reached the ready state and is
    // finishing, or one parked between two calls into the window): the
    // process must not run its static destructors under it. The log is
    // complete once closed; then the process ends at once.
    CloseUpdateLog();
    std::fflush(nullptr);
    _exit(0);
  }
}
