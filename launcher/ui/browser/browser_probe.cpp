// A window with one notice browser in it, for the browser's tests.
//
//   browser_probe [--no-gl] [--deadline-ms N] [--stop-on-start --then URL]
//                 (--url URL | --page NAME)
//
// The window is the launcher's: undecorated, 538 x 564 at (0, 0), the
// browser at window pixel (16, 29), 507 x 347. Every event of the browser is
// written to standard output as one line, and "pid N" first. --page NAME
// shows MakeResUrl(NAME). --stop-on-start calls Stop as soon as the load has
// started, waits three deadlines, writes "quiet" and then shows URL of
// --then, to see that nothing came of the stop and the browser still works.
// The launcher's fonts are registered as the launcher window does. The
// program runs until it is killed or its window closed.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/res/resources.h"
#include "launcher/ui/browser/res_scheme.h"
#include "launcher/ui/browser/web_browser.h"
#include "launcher/ui/skin/skin_font.h"

namespace {

struct Options {
  bool gl_usable = true;
  int deadline_ms = 15000;
  bool stop_on_start = false;
  std::string url, then;
};

CWebBrowser2* g_browser = nullptr;
Options g_options;
bool g_warm = false;
bool g_stopped = false;

void Print(std::string_view line) {
  std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

gboolean NavigateThen(gpointer /*unused*/) {
  Print("quiet");
  g_browser->Navigate(g_options.then.c_str());
  return G_SOURCE_REMOVE;
}

void OnEvent(std::string_view line) {
  Print(line);
  if (!g_options.stop_on_start) return;
  if (!g_warm) {
    if (line == "finished about:blank") {
      g_warm = true;
      g_browser->Navigate(g_options.url.c_str());
    }
  } else if (!g_stopped && line.starts_with("started ")) {
    g_stopped = true;
    g_browser->Stop();
  } else if (g_stopped && line.starts_with("cancelled ")) {
    g_timeout_add(static_cast<guint>(2 * g_options.deadline_ms), NavigateThen, nullptr);
  }
}

bool ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--no-gl") {
      g_options.gl_usable = false;
    } else if (arg == "--stop-on-start") {
      g_options.stop_on_start = true;
    } else if (arg == "--deadline-ms" && has_value) {
      g_options.deadline_ms = std::atoi(argv[++i]);
    } else if (arg == "--url" && has_value) {
      g_options.url = argv[++i];
    } else if (arg == "--page" && has_value) {
      g_options.url = MakeResUrl(argv[++i]);
    } else if (arg == "--then" && has_value) {
      g_options.then = argv[++i];
    } else {
      return false;
    }
  }
  return !g_options.url.empty() && g_options.deadline_ms > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseOptions(argc, argv)) {
    std::fprintf(stderr, "usage: %s [--no-gl] [--deadline-ms N] [--stop-on-start --then URL] "
                         "(--url URL | --page NAME)\n", argv[0]);
    return 2;
  }
  // As the launcher does: its pages, and no WebKit object before the mode is
  // chosen.
  launcher::browser::SetPageResources(&launcher::res::FindPage);
  if (!g_options.gl_usable) PrepareWebKitWithoutGl();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  Print("pid " + std::to_string(getpid()));
  // The launcher's fonts, as the launcher window has them for the drawn page.
  if (!RegisterLauncherFonts()) Print("fonts not registered");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Browser Probe");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 538, 564);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);

  CWebBrowser2 browser{std::chrono::milliseconds(g_options.deadline_ms)};
  g_browser = &browser;
  browser.SetEventHook(OnEvent);
  browser.Create(GTK_FIXED(fixed), 16, 29, 507, 347, g_options.gl_usable);
  gtk_widget_show_all(window);
  browser.Navigate(g_options.stop_on_start ? "about:blank" : g_options.url.c_str());
  gtk_main();
  return 0;
}
