// The notice browser of the launcher window.
//
// Implements: CWebBrowser2, a WebKitGTK web view in the window's GtkFixed
// that shows the operator's notice page or one of the launcher's own pages
// (res addresses, see res_scheme.h); Navigate and Stop. A notice that cannot
// be shown (the load fails, WebKit blocks the port and shows about:blank, or
// nothing arrives within the deadline) is replaced by the launcher's page
// "NOTICEERR.HTM", as is an address that is neither http(s) nor one of our
// own pages (or about:blank, which shows nothing), and a load that WebKit
// cancels itself with no other load following it (a redirect to a res
// address; a page that goes elsewhere twice is followed by its second load):
// only the cancellation of our own Stop or of a newer Navigate is not looked
// at. Nothing a page does is
// saved: a response sent as an attachment or that WebKit cannot show is
// refused (in the notice's own frame that makes the notice unavailable), and
// every download the web context starts is cancelled before it has a file.
// Without a usable GL driver the view runs in a mode that needs no GL in the
// launcher's own process; when WebKit still cannot render (its web process
// dies) the browser draws the page's content itself into the same rectangle
// (see drawn_page.h). The view runs without compositing (less memory, the
// same pages) in an ephemeral web context: nothing of a page is kept on the
// disk.
// Does not implement: history, new windows (a link that would open one does
// nothing), downloads, the flags, target frame, post data and headers of
// Navigate (the launcher passes none; they are ignored).
//
//   CWebBrowser2 browser;
//   browser.Create(fixed, 16, 29, 507, 347, /*gl_usable=*/true);
//   browser.Navigate(notice_url);
//   ...
//   browser.Stop();
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GtkFixed GtkFixed;
typedef struct _GtkWidget GtkWidget;

class CWebBrowser2 {
 public:
  // How long a page may take until it is shown before the notice counts as
  // unavailable.
  static constexpr std::chrono::milliseconds kNoticeDeadline{15000};

  explicit CWebBrowser2(std::chrono::milliseconds deadline = kNoticeDeadline);
  ~CWebBrowser2();
  CWebBrowser2(const CWebBrowser2&) = delete;
  CWebBrowser2& operator=(const CWebBrowser2&) = delete;

  // Puts the view into CONTAINER (a GtkFixed, window coordinates) at x, y
  // with size WIDTH x HEIGHT, and shows it. GL_USABLE false (the adapter
  // check failed): the view is made in the mode that needs no GL (see
  // PrepareWebKitWithoutGl), and if WebKit cannot render at all the browser
  // draws the page's content itself. Returns false when called twice or
  // without a container. Call on the GTK thread, as everything here.
  bool Create(GtkFixed* container, int x, int y, int width, int height, bool gl_usable);

  // Shows URL (a notice address or a MakeResUrl address of our own pages);
  // any other address shows the notice error page. Only URL is used.
  void Navigate(const char* url, const void* flags = nullptr, const void* target = nullptr,
                const void* post = nullptr, const void* headers = nullptr);
  // Stops the current load; nothing else is shown because of it.
  void Stop();

  // The widget in the rectangle: the web view, or the drawn page once it has
  // replaced the view. Null before Create.
  GtkWidget* Widget();

  // Receives one line per thing the browser does or sees ("navigate URI",
  // "committed URI", "failed URI: message", "unavailable: reason", "drawn
  // NAME", ...), for logs and tests.
  void SetEventHook(std::function<void(std::string_view)> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "res://" + the program's full path + "/" + NAME: the address of the
// launcher's own page or picture NAME.
std::string MakeResUrl(const char* name);

// Sets the mode that needs no GL in the launcher's own process. Must be
// called before any WebKit object exists: the dialog calls it when the
// adapter check failed, before Create.
void PrepareWebKitWithoutGl();
