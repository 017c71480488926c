// GtkDialogWindow: the main window's widgets, events, timers and loop.
#include "launcher/ui/dialog/gtk_dialog_window.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "launcher/app/update_log.h"
#include "launcher/patch/queued_window.h"
#include "launcher/res/resources.h"
#include "launcher/ui/dialog/browser_loader.h"
#include "launcher/ui/dialog/launcher_dlg.h"
#include "launcher/ui/dialog/skin_elements.h"
#include "launcher/ui/skin/picture.h"
#include "launcher/ui/start/program_start.h"
#include "platform/msgbox/msgbox.h"

namespace {

constexpr int kWindowWidth = kClientWidth + 2 * kFrameWidth;    // 538
constexpr int kWindowHeight = kClientHeight + 2 * kFrameWidth;  // 564

// Client pixels of an event position in window pixels.
int ClientX(double x) { return static_cast<int>(std::floor(x)) - kFrameWidth; }
int ClientY(double y) { return static_cast<int>(std::floor(y)) - kFrameWidth; }

void SetIconFromResources(GtkWindow* window) {
  const auto icon = launcher::res::Find("ICON", IDI_LAUNCHER);
  if (icon.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool decoded = gdk_pixbuf_loader_write(loader, icon.data(), icon.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  if (decoded && closed) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  }
  g_object_unref(loader);
}

platform::msgbox::Icon BoxIcon(unsigned type) {
  switch (type & 0xF0) {
    case 0x10: return platform::msgbox::Icon::kError;
    case win32::MB_ICONQUESTION:
      return platform::msgbox::Icon::kQuestion;
    case win32::MB_ICONWARNING:
      return platform::msgbox::Icon::kWarning;
    case 0x40: return platform::msgbox::Icon::kInformation;
    default: return platform::msgbox::Icon::kNone;
  }
}

}  // namespace

struct GtkDialogWindow::Timer {
  GtkDialogWindow* window;
  unsigned id;
};

GtkDialogWindow::GtkDialogWindow(std::unique_ptr<AdapterCheck> adapter)
    : adapter_(adapter != nullptr ? std::move(adapter) : std::make_unique<AdapterCheck>()) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_decorated(window, FALSE);
  // Tiling window managers leave dialogs at their size.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
  // Honoured on X11; a Wayland compositor places the window itself. Nothing
  // relies on the position: the drag is the window system's, and the boxes
  // are dialogs of this window, placed by the window system too.
  gtk_window_move(window, 0, 0);
  SetIconFromResources(window);

  fixed_ = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, kWindowWidth, kWindowHeight);
  gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_LEAVE_NOTIFY_MASK);
  gtk_fixed_put(GTK_FIXED(fixed_), area_, 0, 0);

  g_signal_connect(area_, "draw", G_CALLBACK(&GtkDialogWindow::OnDraw), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(&GtkDialogWindow::OnMotion), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(&GtkDialogWindow::OnButtonPress), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(&GtkDialogWindow::OnButtonRelease), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(&GtkDialogWindow::OnLeave), this);
  // Before the focused widget: the notice browser takes every key it is
  // given, Return and Escape included, and they are the dialog's (OK and
  // Cancel) as in a dialog box; other keys go on to the browser.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkDialogWindow::OnKey), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkDialogWindow::OnDelete), this);
}

GtkDialogWindow::~GtkDialogWindow() {
  Destroy();
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

int GtkDialogWindow::RunModal(CLauncherDlg& dialog) {
  dialog_ = &dialog;
  CPicture::SetBoxOwner(Window());
  dialog.InitSkin();
  gtk_widget_show_all(window_);
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (!dialog.ended()) g_main_loop_run(loop_);
  return result_;
}

gboolean GtkDialogWindow::OnFirstFrameShown(gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  gdk_display_flush(gdk_display_get_default());
  if (self->dialog_ != nullptr) self->dialog_->InitAdapterAndRun();
  return G_SOURCE_REMOVE;
}

void GtkDialogWindow::Destroy() {
  for (const auto& [id, source] : timers_) g_source_remove(source);
  timers_.clear();
  if (window_ == nullptr) return;
  CPicture::SetBoxOwner(nullptr);
  gtk_widget_destroy(window_);
  window_ = fixed_ = area_ = nullptr;
  // The view went with the window; its web process would outlive the
  // launcher while a page's script keeps it busy.
  if (browser_api_ != nullptr) browser_api_->end_web_processes();
  browser_ = nullptr;
  // Let the X server take the window away before the process goes on.
  gdk_display_flush(gdk_display_get_default());
}

void GtkDialogWindow::LoadSkin() { painter_.Load(); }

void GtkDialogWindow::InvalidateRect(const RECT& rect, bool /*erase*/) {
  if (area_ == nullptr || rect.Width() <= 0 || rect.Height() <= 0) return;
  // An update run changes the same few labels and bars many times a frame:
  // GTK hears of each rectangle once until the next frame paints it.
  for (const RECT& pending : invalid_) {
    if (pending.left == rect.left && pending.top == rect.top && pending.right == rect.right &&
        pending.bottom == rect.bottom) {
      return;
    }
  }
  invalid_.push_back(rect);
  gtk_widget_queue_draw_area(area_, rect.left + kFrameWidth, rect.top + kFrameWidth, rect.Width(), rect.Height());
}

void GtkDialogWindow::UpdateWindow() {
  if (area_ == nullptr) return;
  GdkWindow* window = gtk_widget_get_window(area_);
  if (window == nullptr) return;  // not shown yet: the first frame paints everything
  // Paints the invalid region now rather than at the next frame.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(window, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_display_flush(gdk_display_get_default());
}

void GtkDialogWindow::DrawNow(const DrawList& ops) {
  if (area_ == nullptr || ops.empty()) return;
  overlay_ = ops;
  for (const DrawOp& op : ops) {
    // DrawButton's pictures sit at a button's corner and have its size.
    for (const ButtonLayout& button : kButtonLayout) {
      if (button.rect.left == op.x && button.rect.top == op.y) InvalidateRect(button.rect, false);
    }
  }
  UpdateWindow();
}

gboolean GtkDialogWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  if (self->dialog_ == nullptr) return TRUE;
  // This frame paints everything invalidated so far.
  self->invalid_.clear();
  self->painter_.Execute(cr, self->dialog_->Paint());
  if (!self->overlay_.empty()) {
    self->painter_.Execute(cr, self->overlay_);
    self->overlay_.clear();
  }
  if (!self->painted_) {
    // The rest of the dialog's start once this frame has gone out.
    self->painted_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkDialogWindow::OnFirstFrameShown, self, nullptr);
  }
  return TRUE;
}

gboolean GtkDialogWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  if (self->dialog_ != nullptr) self->dialog_->OnMouseMove(ClientX(event->x), ClientY(event->y));
  return TRUE;
}

gboolean GtkDialogWindow::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  // The second press of a double click arrives as a press of its own too.
  if (self->dialog_ == nullptr || event->type != GDK_BUTTON_PRESS || event->button != 1) return TRUE;
  self->press_button_ = event->button;
  self->press_root_x_ = static_cast<int>(event->x_root);
  self->press_root_y_ = static_cast<int>(event->y_root);
  self->press_time_ = event->time;
  self->dialog_->OnLButtonDown(ClientX(event->x), ClientY(event->y));
  return TRUE;
}

gboolean GtkDialogWindow::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  if (self->dialog_ == nullptr || event->button != 1) return TRUE;
  self->dialog_->OnLButtonUp(ClientX(event->x), ClientY(event->y));
  return TRUE;
}

gboolean GtkDialogWindow::OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  // Grabs (a message box opening) move no pointer.
  if (self->dialog_ == nullptr || event->mode != GDK_CROSSING_NORMAL) return FALSE;
  self->dialog_->OnMouseLeave();
  return FALSE;
}

gboolean GtkDialogWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  if (self->dialog_ == nullptr) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      self->dialog_->OnOK();
      return TRUE;
    case GDK_KEY_Escape:
      self->dialog_->OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean GtkDialogWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkDialogWindow*>(data);
  if (self->dialog_ != nullptr) self->dialog_->WindowProc(win32::WM_CLOSE, 0, 0);
  return TRUE;  // the dialog ends the window
}

void GtkDialogWindow::SetTimer(unsigned id, unsigned milliseconds) {
  KillTimer(id);
  auto* timer = new Timer{this, id};
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, &GtkDialogWindow::OnTimer, timer,
                                   [](gpointer data) { delete static_cast<Timer*>(data); });
}

void GtkDialogWindow::KillTimer(unsigned id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  g_source_remove(found->second);
  timers_.erase(found);
}

gboolean GtkDialogWindow::OnTimer(gpointer data) {
  const Timer* timer = static_cast<Timer*>(data);
  GtkDialogWindow* self = timer->window;
  // The handler may kill or restart this timer; either removes this source.
  if (self->dialog_ != nullptr) self->dialog_->OnTimer(timer->id);
  return G_SOURCE_CONTINUE;
}

void GtkDialogWindow::BeginMoveDrag(int /*x*/, int /*y*/) {
  if (window_ == nullptr || press_button_ == 0) return;
  gtk_window_begin_move_drag(Window(), static_cast<gint>(press_button_), press_root_x_, press_root_y_,
                             press_time_);
}

void GtkDialogWindow::EndDialog(int result) {
  result_ = result;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void GtkDialogWindow::Wait(unsigned milliseconds) { g_usleep(static_cast<gulong>(milliseconds) * 1000); }

int GtkDialogWindow::MessageBox(const char* text, const char* caption, unsigned type) {
  using platform::msgbox::Answer;
  using platform::msgbox::Buttons;
  const Buttons buttons = queued_window::IsYesNoBox(type) ? Buttons::kYesNo : Buttons::kOk;
  const Answer answer = platform::msgbox::show(caption != nullptr ? caption : "", text != nullptr ? text : "",
                                               buttons, BoxIcon(type), window_ != nullptr ? Window() : nullptr);
  return answer == Answer::kYes ? win32::IDYES : answer == Answer::kNo ? win32::IDNO : win32::IDOK;
}

bool GtkDialogWindow::IdentifyAdapter(char (&card)[1024], char (&driver)[1024]) {
  return adapter_->Result(card, driver);
}

void GtkDialogWindow::CreateBrowser(bool gl_usable) {
  if (browser_ != nullptr || fixed_ == nullptr) return;
  // The browser's own drawing of a page uses the launcher's fonts.
  painter_.EnsureFonts();
  std::string why;
  browser_api_ = LoadBrowserModule(&why);
  if (browser_api_ == nullptr) {
    // The window goes on without its notice area.
    WriteLogFlush("[ERROR] The notice browser cannot be loaded: %s\n", why.c_str());
    std::fprintf(stderr, "%s: the notice browser cannot be loaded: %s\n", kWindowTitle, why.c_str());
    return;
  }
  // Before the first WebKit object: without GL the browser must start in
  // the mode that needs none.
  if (!gl_usable) browser_api_->prepare_without_gl();
  browser_ = browser_api_->create(GTK_FIXED(fixed_), kBrowserRect.left + kFrameWidth,
                                  kBrowserRect.top + kFrameWidth, kBrowserRect.Width(), kBrowserRect.Height(),
                                  gl_usable);
}

void GtkDialogWindow::Navigate(const char* url) {
  if (browser_ != nullptr) browser_api_->navigate(browser_, url);
}

void GtkDialogWindow::ShowAdapterErrorPage() {
  char url[4096];
  if (browser_ != nullptr && browser_api_->make_res_url("D3DINITERR.HTM", url, sizeof url)) Navigate(url);
}

void GtkDialogWindow::StopBrowser() {
  if (browser_ != nullptr) browser_api_->stop(browser_);
}

bool GtkDialogWindow::StartGameClient(const char* args) { return ::StartGameClient(args, Window()); }

void GtkDialogWindow::StartSettingsProgram() { ::StartSettingsProgram(Window()); }
