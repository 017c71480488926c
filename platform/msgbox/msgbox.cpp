// Message boxes on GtkMessageDialog; see msgbox.h.
#include "platform/msgbox/msgbox.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace platform::msgbox {
namespace {

std::once_flag g_init_once;
bool g_have_display = false;
std::thread::id g_ui_thread;

std::string ValidUtf8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

GtkMessageType MessageType(Icon icon) {
  switch (icon) {
    case Icon::kWarning: return GTK_MESSAGE_WARNING;
    case Icon::kInformation: return GTK_MESSAGE_INFO;
    case Icon::kQuestion: return GTK_MESSAGE_QUESTION;
    case Icon::kError: return GTK_MESSAGE_ERROR;
    case Icon::kNone: break;
  }
  return GTK_MESSAGE_OTHER;
}

Answer DefaultAnswer(Buttons buttons) {
  return buttons == Buttons::kYesNo ? Answer::kNo : Answer::kOk;
}

constexpr int kIconSize = 48;  // GTK_ICON_SIZE_DIALOG

// The icon theme's picture for ICON; none for Icon::kNone.
const char* IconName(Icon icon) {
  switch (icon) {
    case Icon::kWarning:
      return "dialog-warning";
    case Icon::kInformation:
      return "dialog-information";
    case Icon::kQuestion:
      return "dialog-question";
    case Icon::kError:
      return "dialog-error";
    case Icon::kNone:
      break;
  }
  return nullptr;
}

struct Request {
  std::string caption;
  std::string text;
  Buttons buttons = Buttons::kOk;
  Icon icon = Icon::kNone;
  GtkWindow* owner = nullptr;

  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  Answer answer = Answer::kOk;
};

// Runs on the UI thread.
Answer RunDialog(const Request& request) {
  GtkWidget* dialog = gtk_message_dialog_new(
      request.owner, GTK_DIALOG_MODAL, MessageType(request.icon),
      request.buttons == Buttons::kYesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
      request.text.c_str());
  // GTK 3 draws no icon for a message type any more: the box gets its
  // picture from the icon theme itself, loaded here so that a desktop
  // without the theme (or without its picture) gives a box without one,
  // where GTK's own fallback picture could end the program.
  if (const char* icon_name = IconName(request.icon); icon_name != nullptr) {
    GdkPixbuf* picture = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), icon_name, kIconSize,
                                                  GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    if (picture != nullptr) {
      GtkWidget* image = gtk_image_new_from_pixbuf(picture);
      g_object_unref(picture);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
      G_GNUC_END_IGNORE_DEPRECATIONS
      gtk_widget_show(image);
    }
  }
  gtk_window_set_title(GTK_WINDOW(dialog), request.caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // GTK would make Return answer No; the box's default is Yes.
  gtk_dialog_set_default_response(
      GTK_DIALOG(dialog), request.buttons == Buttons::kYesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);

  // Escape and the close button give GTK_RESPONSE_DELETE_EVENT: No, or OK.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Outside any main loop (a first stage), let the box leave the screen now.
  if (gtk_main_level() == 0) {
    while (gtk_events_pending()) gtk_main_iteration();
  }
  if (response == GTK_RESPONSE_YES) return Answer::kYes;
  return DefaultAnswer(request.buttons);
}

gboolean RunQueuedDialog(gpointer data) {
  auto* request = static_cast<Request*>(data);
  const Answer answer = RunDialog(*request);
  {
    std::lock_guard<std::mutex> guard(request->lock);
    request->answer = answer;
    request->done = true;
  }
  request->answered.notify_one();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool initialize_gtk() {
  std::call_once(g_init_once, [] {
    g_ui_thread = std::this_thread::get_id();
    gtk_disable_setlocale();
    g_have_display = gtk_init_check(nullptr, nullptr);
  });
  return g_have_display;
}

Answer show(std::string_view caption, std::string_view text, Buttons buttons, Icon icon,
            GtkWindow* owner) {
  Request request;
  request.caption = ValidUtf8(caption);
  request.text = ValidUtf8(text);
  request.buttons = buttons;
  request.icon = icon;
  request.owner = owner;
  if (!initialize_gtk()) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return DefaultAnswer(buttons);
  }
  if (std::this_thread::get_id() == g_ui_thread) return RunDialog(request);

  // Another thread: the UI thread shows it from its main loop; wait for it.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunQueuedDialog, &request, nullptr);
  std::unique_lock<std::mutex> guard(request.lock);
  request.answered.wait(guard, [&] { return request.done; });
  return request.answer;
}

}  // namespace platform::msgbox
