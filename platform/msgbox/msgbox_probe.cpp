// Shows one message box and prints the answer ("ok", "yes" or "no"), so the
// tests can drive the box from outside.
//   msgbox_probe CAPTION TEXT ok|yesno [worker]
// With "worker" the main thread runs the GTK main loop and a second thread
// asks; the probe then also prints on which thread the box appeared ("ui" or
// "worker").
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/msgbox/msgbox.h"

namespace {

std::thread::id g_main_thread;
std::atomic<bool> g_mapped_on_worker{false};

gboolean OnMap(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  if (std::this_thread::get_id() != g_main_thread) g_mapped_on_worker = true;
  return TRUE;
}

const char* Name(platform::msgbox::Answer answer) {
  switch (answer) {
    case platform::msgbox::Answer::kOk: return "ok";
    case platform::msgbox::Answer::kYes: return "yes";
    case platform::msgbox::Answer::kNo: return "no";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform::msgbox;
  if (argc < 4) return 2;
  const Buttons buttons = std::strcmp(argv[3], "yesno") == 0 ? Buttons::kYesNo : Buttons::kOk;
  const Icon icon = buttons == Buttons::kYesNo ? Icon::kQuestion : Icon::kWarning;
  if (argc < 5 || std::strcmp(argv[4], "worker") != 0) {
    std::printf("%s\n", Name(show(argv[1], argv[2], buttons, icon)));
    return 0;
  }

  g_main_thread = std::this_thread::get_id();
  if (!initialize_gtk()) return 3;
  g_type_class_ref(GTK_TYPE_MESSAGE_DIALOG);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnMap, nullptr, nullptr);
  Answer answer = Answer::kOk;
  std::thread worker([&] {
    answer = show(argv[1], argv[2], buttons, icon);
    g_idle_add([](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  });
  gtk_main();
  worker.join();
  std::printf("%s %s\n", Name(answer), g_mapped_on_worker ? "worker" : "ui");
  return 0;
}
