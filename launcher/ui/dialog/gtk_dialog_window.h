// The launcher's main window on GTK 3.
//
// Implements: GtkDialogWindow, the DialogHost of CLauncherDlg: an
// undecorated top-level window titled "Quorvanel Launcher" (type hint
// dialog, not resizable, with a task-bar entry and the launcher's icon) at
// (0, 0), 538 x 564 pixels: a 3-pixel frame that it draws itself around the
// 532 x 558 client area, so client pixel (x, y) is window pixel (x + 3,
// y + 3). A GtkFixed holds the drawing area of the skin (the whole window)
// and the notice browser at window (16, 29), 507 x 347. It turns GDK's
// mouse events into the dialog's mouse messages, invalidates element
// rectangles, paints with the dialog's draw list, runs the timers by id,
// moves the window on a press outside the buttons and the browser, shows
// message boxes transient for itself, and runs the modal loop until the
// dialog ends. Return and Escape are the dialog's OK and Cancel commands;
// the window manager's close request is WM_CLOSE.
//
// Does not implement: the dialog's logic (CLauncherDlg), the skin holders
// (launcher/ui/skin), the browser (launcher/ui/browser, loaded as a module:
// browser_loader.h). GTK must be
// initialised on this thread (platform::msgbox::initialize_gtk) first.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <vector>

#include "launcher/ui/dialog/adapter_check.h"
#include "launcher/ui/dialog/browser_module_api.h"
#include "launcher/ui/dialog/dialog_host.h"
#include "launcher/ui/dialog/skin_painter.h"

class CLauncherDlg;

inline constexpr const char* kWindowTitle = "Quorvanel Launcher";

class GtkDialogWindow : public DialogHost {
 public:
  // Makes the widgets; nothing is shown yet. ADAPTER is the adapter check,
  // started before the window (one is started here when none is given).
  explicit GtkDialogWindow(std::unique_ptr<AdapterCheck> adapter = nullptr);
  ~GtkDialogWindow() override;
  GtkDialogWindow(const GtkDialogWindow&) = delete;
  GtkDialogWindow& operator=(const GtkDialogWindow&) = delete;

  // Runs DIALOG: its skin, the window shown, then (once the first frame is
  // on the screen) the adapter check's result, the start-up run and the
  // browser, and the loop until the dialog ends. Returns the dialog's result.
  int RunModal(CLauncherDlg& dialog);
  // Hides and destroys the window, the browser with it, and ends WebKit's
  // helper processes (the launcher ends right after).
  void Destroy();

  GtkWindow* Window() const { return GTK_WINDOW(window_); }

  // DialogHost
  void LoadSkin() override;
  void InvalidateRect(const RECT& rect, bool erase) override;
  void UpdateWindow() override;
  void DrawNow(const DrawList& ops) override;
  void SetTimer(unsigned id, unsigned milliseconds) override;
  void KillTimer(unsigned id) override;
  void BeginMoveDrag(int x, int y) override;
  void EndDialog(int result) override;
  void Wait(unsigned milliseconds) override;
  int MessageBox(const char* text, const char* caption, unsigned type) override;
  bool IdentifyAdapter(char (&card)[1024], char (&driver)[1024]) override;
  void CreateBrowser(bool gl_usable) override;
  void Navigate(const char* url) override;
  void ShowAdapterErrorPage() override;
  void StopBrowser() override;
  bool StartGameClient(const char* args) override;
  void StartSettingsProgram() override;

 private:
  struct Timer;

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnTimer(gpointer timer);
  static gboolean OnFirstFrameShown(gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* area_ = nullptr;
  CLauncherDlg* dialog_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SkinPainter painter_;
  DrawList overlay_;            // DrawNow's operations for the paint under way
  std::vector<RECT> invalid_;   // rectangles GTK repaints at the next frame
  bool painted_ = false;        // the first frame has been drawn
  // The notice browser, from the browser module once the window shows.
  const BrowserModuleApi* browser_api_ = nullptr;
  void* browser_ = nullptr;
  std::unique_ptr<AdapterCheck> adapter_;
  std::map<unsigned, guint> timers_;  // timer id -> GLib source id
  // The press that may start a window move.
  guint press_button_ = 0;
  int press_root_x_ = 0, press_root_y_ = 0;
  guint32 press_time_ = 0;
  int result_ = 0;
};
