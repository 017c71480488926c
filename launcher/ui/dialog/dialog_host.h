// The platform side of the main window, as the dialog's model sees it.
//
// Implements: nothing; DialogHost is what CLauncherDlg asks of the window it
// lives in: invalidation and painting, timers by id, the window move, the
// end of the modal loop, message boxes owned by the window, the adapter
// check, the notice browser and the two program starts. The GTK window
// (gtk_dialog_window.h) implements it; tests implement it by recording.
//
// Every operation is called on the window thread only.
#pragma once

#include "launcher/ui/dialog/draw_ops.h"
#include "launcher/ui/skin/geometry.h"

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  // Loads the background, the segment and button pictures and the fonts.
  virtual void LoadSkin() = 0;

  // Asks for a repaint of RECT (client pixels). ERASE is kept for the
  // record; every paint draws the background first anyway.
  virtual void InvalidateRect(const RECT& rect, bool erase) = 0;
  // Paints what is invalid now, before returning.
  virtual void UpdateWindow() = 0;
  // Draws OPS at once on top of what the window shows (DrawButton).
  virtual void DrawNow(const DrawList& ops) = 0;

  // Starts (or restarts) the timer ID; it fires every MILLISECONDS until
  // killed.
  virtual void SetTimer(unsigned id, unsigned milliseconds) = 0;
  virtual void KillTimer(unsigned id) = 0;

  // Moves the window with the mouse while the button pressed at the client
  // point (X, Y) stays down.
  virtual void BeginMoveDrag(int x, int y) = 0;
  // Ends the modal loop; RunMainDialog returns RESULT.
  virtual void EndDialog(int result) = 0;
  // Blocks the window thread for MILLISECONDS.
  virtual void Wait(unsigned milliseconds) = 0;

  // A modal message box owned by the window; its answer (IDOK, IDYES, IDNO).
  virtual int MessageBox(const char* text, const char* caption, unsigned type) = 0;

  // The display adapter check; on true CARD and DRIVER hold the two labels.
  virtual bool IdentifyAdapter(char (&card)[1024], char (&driver)[1024]) = 0;
  // Creates the notice browser; GL_USABLE false after a failed adapter check
  // (the browser then starts in a mode that needs no GL).
  virtual void CreateBrowser(bool gl_usable) = 0;
  virtual void Navigate(const char* url) = 0;
  // The adapter error page from the resources.
  virtual void ShowAdapterErrorPage() = 0;
  virtual void StopBrowser() = 0;

  // Starts the game client with the launcher's ARGS (the warning box and the
  // help page on failure); whether it started.
  virtual bool StartGameClient(const char* args) = 0;
  // Raises an open settings window or starts the settings program.
  virtual void StartSettingsProgram() = 0;
};
