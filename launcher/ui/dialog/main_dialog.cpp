// RunMainDialog: the main window of the dummy process.
#include "launcher/ui/dialog/main_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "launcher/app/launcher_process.h"
#include "launcher/app/update_log.h"
#include "launcher/patch/update_run.h"
#include "launcher/ui/dialog/adapter_check.h"
#include "launcher/ui/dialog/gtk_dialog_window.h"
#include "launcher/ui/dialog/launcher_dlg.h"
#include "platform/msgbox/msgbox.h"
#include "platform/ui_queue/glib_queue.h"

void RunMainDialog(const char* launcher_dir, const char* args) {
  // Beside GTK's start and the first frame; the window waits for it after.
  auto adapter = std::make_unique<AdapterCheck>();
  if (!platform::msgbox::initialize_gtk()) {
    platform::msgbox::show(kLauncherCaption, kNoDisplayText, platform::msgbox::Buttons::kOk,
                           platform::msgbox::Icon::kError);
    return;
  }
  // None of these is ever destroyed: a parked worker stays blocked inside the
  // dialog until the process ends, and may still hold the update object.
  auto* queue = new platform::ui_queue::GlibQueue();
  auto* window = new GtkDialogWindow(std::move(adapter));
  auto* dialog = new CLauncherDlg(*window, *queue, launcher_dir, args);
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
