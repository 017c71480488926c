// The notice browser on WebKitGTK; see web_browser.h.
#include "launcher/ui/browser/web_browser.h"

#include <gtk/gtk.h>
#include <strings.h>
#include <webkit2/webkit2.h>

#include "launcher/ui/browser/drawn_page.h"
#include "launcher/ui/browser/res_scheme.h"
#include "platform/files/files.h"
#include "platform/shell_open/shell_open.h"

namespace {

constexpr const char* kNoticeErrorPage = "NOTICEERR.HTM";
constexpr const char* kAdapterErrorPage = "D3DINITERR.HTM";
// How long after WebKit cancelled a load itself another load may take to
// start (a page that goes elsewhere twice) before the notice counts as
// unavailable. The next load's start comes right after the cancellation.
constexpr std::chrono::milliseconds kFollowGrace{1000};

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.data(), prefix.size()) == 0;
}

bool IsWebAddress(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

// Whether RESPONSE asks to be saved rather than shown: any disposition but
// "inline" (WebKit would save it), as a list when sent several times.
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* value = soup_message_headers_get_list(headers, "Content-Disposition");
  if (value == nullptr) return false;
  std::string_view type(value);
  type = type.substr(0, type.find(';'));
  while (!type.empty() && g_ascii_isspace(type.front())) type.remove_prefix(1);
  while (!type.empty() && g_ascii_isspace(type.back())) type.remove_suffix(1);
  return type.size() != 6 || g_ascii_strncasecmp(type.data(), "inline", 6) != 0;
}

// A download that WebKit started anyway (a link with a download attribute,
// a script's blob): cancelled before it has a file.
gboolean RefuseDestination(WebKitDownload* download, gchar* /*suggested*/, gpointer /*data*/) {
  webkit_download_cancel(download);
  return TRUE;  // decided: no destination
}

}  // namespace

struct CWebBrowser2::Impl {
  explicit Impl(std::chrono::milliseconds limit) : deadline(limit) {}

  std::chrono::milliseconds deadline;
  std::function<void(std::string_view)> hook;

  GtkFixed* container = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  bool gl_usable = true;
  WebKitWebContext* context = nullptr;  // shared by every view; lives as long as the process
  GtkWidget* view = nullptr;   // the WebKitWebView until the drawn page replaces it
  GtkWidget* drawn = nullptr;  // the drawn page
  std::string drawn_name;      // the page it draws, or empty while there is none

  // The load in progress, and whether its page is on screen yet.
  std::string target;
  bool committed = false;
  // Set by our own Stop (also the deadline's) and by a load of ours that
  // replaces the previous one: until the next "started", what WebKit reports
  // belongs to that earlier load, its cancellation included. A cancellation
  // while it is clear is WebKit's own (a redirect it refuses, a page going
  // elsewhere again) and ends the notice unless another load follows.
  bool stale = false;
  unsigned loads = 0;  // loads started by us so far
  guint deadline_source = 0;
  guint replace_source = 0;
  // After WebKit cancelled the current load itself: until another load
  // starts, and the check whether one has.
  bool cancelled_by_webkit = false;
  std::string cancelled_address;
  guint follow_source = 0;
  int web_process_deaths = 0;

  void Emit(std::string_view line) {
    g_debug("browser: %.*s", static_cast<int>(line.size()), line.data());
    if (hook) hook(line);
  }
  // Emit, for a report that may lead to an action: false when the hook has
  // started another load meanwhile, which then stands instead.
  bool EmitUnlessReplaced(std::string_view line) {
    const unsigned before = loads;
    Emit(line);
    return loads == before && drawn_name.empty();
  }

  // Our own pages: a notice that cannot be shown is never answered by
  // another attempt at the same page.
  std::string OwnPageOf(const std::string& url) const {
    if (url == MakeResUrl(kAdapterErrorPage)) return kAdapterErrorPage;
    if (url == MakeResUrl(kNoticeErrorPage)) return kNoticeErrorPage;
    return {};
  }

  void Load(const std::string& url) {
    const unsigned load = ++loads;
    target = url;
    committed = false;
    stale = true;
    ForgetWebKitCancel();
    ArmDeadline();
    Emit("navigate " + url);
    if (loads != load) return;  // the hook has loaded something else
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  }

  void ForgetWebKitCancel() {
    cancelled_by_webkit = false;
    if (follow_source != 0) g_source_remove(follow_source);
    follow_source = 0;
  }

  static gboolean OnNoLoadFollowed(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->follow_source = 0;
    if (!self->cancelled_by_webkit || self->stale || self->view == nullptr) return G_SOURCE_REMOVE;
    // A load still under way that has not said so yet keeps the deadline.
    if (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(self->view))) return G_SOURCE_REMOVE;
    self->cancelled_by_webkit = false;
    self->Unavailable("WebKit cancelled the load of " + self->cancelled_address);
    return G_SOURCE_REMOVE;
  }

  void ArmDeadline() {
    DisarmDeadline();
    deadline_source = g_timeout_add(static_cast<guint>(deadline.count()), OnDeadline, this);
  }
  void DisarmDeadline() {
    if (deadline_source != 0) g_source_remove(deadline_source);
    deadline_source = 0;
  }

  // The current page cannot be shown: our notice page instead, or, for our
  // own pages, the drawn page.
  void Unavailable(const std::string& reason) {
    DisarmDeadline();
    if (!EmitUnlessReplaced("unavailable: " + reason)) return;
    const std::string own = OwnPageOf(target);
    if (!own.empty() || !gl_usable) {
      ReplaceByDrawnPage(own.empty() ? kNoticeErrorPage : own);
    } else {
      Load(MakeResUrl(kNoticeErrorPage));
    }
  }

  // The view goes on the next turn of the loop: never inside its own signal.
  void ReplaceByDrawnPage(const std::string& name) {
    if (!drawn_name.empty()) return;
    drawn_name = name;
    stale = true;
    DisarmDeadline();
    replace_source = g_idle_add(OnReplace, this);
  }

  void DropView() {
    if (view == nullptr) return;
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    GtkWidget* old = view;
    view = nullptr;
    gtk_widget_destroy(old);
  }

  static gboolean OnReplace(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->replace_source = 0;
    self->DropView();
    if (self->container == nullptr) return G_SOURCE_REMOVE;
    self->drawn = launcher::browser::NewDrawnPage(self->drawn_name, self->width, self->height);
    g_object_add_weak_pointer(G_OBJECT(self->drawn), reinterpret_cast<gpointer*>(&self->drawn));
    gtk_fixed_put(self->container, self->drawn, self->x, self->y);
    gtk_widget_show(self->drawn);
    self->Emit("drawn " + self->drawn_name);
    return G_SOURCE_REMOVE;
  }

  static gboolean OnDeadline(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->deadline_source = 0;
    if (self->view == nullptr) return G_SOURCE_REMOVE;
    const bool shown = self->committed;
    self->stale = true;  // the cancellation that stopping brings
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(self->view));
    if (shown) {
      // The page is on screen and only its pictures are missing: it stays.
      self->Emit("deadline: stopped " + self->target);
    } else {
      self->Unavailable("nothing within " + std::to_string(self->deadline.count()) + " ms from " +
                        self->target);
    }
    return G_SOURCE_REMOVE;
  }

  static void OnLoadChanged(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_web_view_get_uri(web_view);
    const std::string address = uri != nullptr ? uri : "";
    if (event == WEBKIT_LOAD_STARTED) {
      // Also a load the page starts itself (a link) gets the deadline.
      self->stale = false;
      self->committed = false;
      self->ForgetWebKitCancel();
      if (self->deadline_source == 0) self->ArmDeadline();
      self->Emit("started " + address);
      return;
    }
    if (self->stale) return;
    if (self->cancelled_by_webkit) {
      // The end of the cancelled load: what follows decides.
      self->Emit("ended " + address);
      return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A port WebKit refuses to use ends on about:blank without a failure.
      const bool blocked = address == "about:blank" && self->target != "about:blank";
      self->committed = !blocked;
      if (self->EmitUnlessReplaced("committed " + address) && blocked) {
        self->Unavailable("blocked address " + self->target);
      }
    } else if (event == WEBKIT_LOAD_FINISHED) {
      self->DisarmDeadline();
      const bool shown = self->committed;
      if (self->EmitUnlessReplaced("finished " + address) && !shown) {
        self->Unavailable("nothing shown from " + self->target);
      }
    }
  }

  static gboolean OnLoadFailed(WebKitWebView* /*web_view*/, WebKitLoadEvent /*event*/, gchar* uri,
                               GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string address = uri != nullptr ? uri : "";
    const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (self->stale) {
      // Our Stop, or a newer load of ours: not a failure of the notice.
      if (cancelled) self->Emit("cancelled " + address);
      return TRUE;
    }
    if (cancelled) {
      // WebKit's own: the page went elsewhere before this load arrived (the
      // next load starts at once), or WebKit refused to go on (a redirect to
      // a res address) and nothing follows. The deadline stays.
      self->Emit("cancelled by WebKit " + address);
      self->cancelled_by_webkit = true;
      self->cancelled_address = address;
      if (self->follow_source == 0) {
        self->follow_source = g_timeout_add(static_cast<guint>(kFollowGrace.count()), OnNoLoadFollowed, self);
      }
      return TRUE;
    }
    if (self->EmitUnlessReplaced("failed " + address + ": " + error->message)) {
      self->Unavailable(std::string(error->message) + " at " + address);
    }
    return TRUE;  // never WebKit's own error page
  }

  static void OnWebProcessTerminated(WebKitWebView* /*web_view*/, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ++self->web_process_deaths;
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "ended";
    if (!self->EmitUnlessReplaced(std::string("web process terminated (") + why + ")")) return;
    const std::string own = self->OwnPageOf(self->target);
    // A page that killed its web process once is not tried again; a new web
    // process gets one more chance with our own page.
    if (!self->gl_usable || self->web_process_deaths > 1) {
      self->ReplaceByDrawnPage(own.empty() ? kNoticeErrorPage : own);
    } else {
      self->Load(MakeResUrl(own.empty() ? kNoticeErrorPage : own.c_str()));
    }
  }

  // The view has no windows of its own: a link that asks for a new window
  // (the home page of the error page, target="_blank" of a notice) opens in
  // the desktop's browser, and only when the player clicked it, so a page
  // cannot open browsers by script. Only web addresses leave the launcher.
  void OpenNewWindowOutside(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri != nullptr ? uri : "";
    const bool web = address.starts_with("http://") || address.starts_with("https://");
    if (!web || !webkit_navigation_action_is_user_gesture(action)) {
      Emit("new window refused " + address);
      return;
    }
    std::string error;
    if (platform::shell_open::open_address(address, &error)) {
      Emit("opened outside " + address);
    } else {
      Emit("cannot open outside " + address + ": " + error);
    }
  }

  static gboolean OnDecidePolicy(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      static_cast<Impl*>(data)->OpenNewWindowOutside(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // A response WebKit cannot show, or one sent as an attachment, would
    // become a download: refused, in any frame. The page's own frame then
    // fails, which makes the notice unavailable.
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response_decision) &&
        !IsAttachment(response)) {
      return FALSE;
    }
    const char* uri = webkit_uri_response_get_uri(response);
    static_cast<Impl*>(data)->Emit(std::string("refused download ") + (uri != nullptr ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Nothing a page does is saved: every download of the context is
  // cancelled at once, whichever view started it.
  static void OnDownloadStarted(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    g_signal_connect(download, "decide-destination", G_CALLBACK(RefuseDestination), nullptr);
    webkit_download_cancel(download);
    WebKitWebView* owner = webkit_download_get_web_view(download);
    if (owner != nullptr && GTK_WIDGET(owner) != self->view) return;
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    self->Emit(std::string("cancelled download ") + (uri != nullptr ? uri : ""));
  }
};

CWebBrowser2::CWebBrowser2(std::chrono::milliseconds deadline) : impl_(std::make_unique<Impl>(deadline)) {}

CWebBrowser2::~CWebBrowser2() {
  if (impl_->context != nullptr) g_signal_handlers_disconnect_by_data(impl_->context, impl_.get());
  impl_->DisarmDeadline();
  impl_->ForgetWebKitCancel();
  if (impl_->replace_source != 0) g_source_remove(impl_->replace_source);
  impl_->DropView();
  if (impl_->drawn != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(impl_->drawn), reinterpret_cast<gpointer*>(&impl_->drawn));
    gtk_widget_destroy(impl_->drawn);
  }
  if (impl_->container != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(impl_->container), reinterpret_cast<gpointer*>(&impl_->container));
  }
}

bool CWebBrowser2::Create(GtkFixed* container, int x, int y, int width, int height, bool gl_usable) {
  if (container == nullptr || impl_->container != nullptr) return false;
  if (!gl_usable) PrepareWebKitWithoutGl();
  Impl& self = *impl_;
  self.container = container;
  g_object_add_weak_pointer(G_OBJECT(container), reinterpret_cast<gpointer*>(&self.container));
  self.x = x;
  self.y = y;
  self.width = width;
  self.height = height;
  self.gl_usable = gl_usable;

  // Ephemeral: the notice is fetched afresh each time and nothing of it is
  // kept on the disk (no cache, cookies or storage in the user's folders).
  static WebKitWebContext* const context = [] {
    WebKitWebContext* made = webkit_web_context_new_ephemeral();
    launcher::browser::RegisterResScheme(made);
    return made;
  }();
  // Without compositing the web process needs about 50-90 MB and 35 threads
  // less, and the pages look the same; it is also the mode without GL.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  self.context = context;
  g_signal_connect(context, "download-started", G_CALLBACK(Impl::OnDownloadStarted), &self);
  self.view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_add_weak_pointer(G_OBJECT(self.view), reinterpret_cast<gpointer*>(&self.view));
  g_signal_connect(self.view, "load-changed", G_CALLBACK(Impl::OnLoadChanged), &self);
  g_signal_connect(self.view, "load-failed", G_CALLBACK(Impl::OnLoadFailed), &self);
  g_signal_connect(self.view, "web-process-terminated", G_CALLBACK(Impl::OnWebProcessTerminated), &self);
  g_signal_connect(self.view, "decide-policy", G_CALLBACK(Impl::OnDecidePolicy), &self);
  gtk_widget_set_size_request(self.view, width, height);
  gtk_fixed_put(container, self.view, x, y);
  gtk_widget_show(self.view);
  return true;
}

void CWebBrowser2::Navigate(const char* url, const void* /*flags*/, const void* /*target*/,
                            const void* /*post*/, const void* /*headers*/) {
  Impl& self = *impl_;
  if (url == nullptr || *url == '\0') {
    self.Emit("navigate: no address");
    return;
  }
  if (self.view == nullptr || !self.drawn_name.empty()) {
    self.Emit(std::string("navigate: no web view for ") + url);
    return;
  }
  // Only web addresses, our own pages and the empty page: an address of
  // another kind (a file, data, another program's resource) is never loaded.
  const std::string address = url;
  if (!IsWebAddress(address) && self.OwnPageOf(address).empty() && address != "about:blank") {
    self.target = address;
    self.Emit("navigate " + address);
    self.Unavailable("not a web address: " + address);
    return;
  }
  self.Load(address);
}

void CWebBrowser2::Stop() {
  Impl& self = *impl_;
  self.DisarmDeadline();
  if (self.view == nullptr || !self.drawn_name.empty()) return;
  if (!self.EmitUnlessReplaced("stop")) return;
  self.stale = true;
  webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(self.view));
}

GtkWidget* CWebBrowser2::Widget() {
  return impl_->drawn != nullptr ? impl_->drawn : impl_->view;
}

void CWebBrowser2::SetEventHook(std::function<void(std::string_view)> hook) {
  impl_->hook = std::move(hook);
}

std::string MakeResUrl(const char* name) {
  return launcher::browser::ResUrlFor(platform::files::module_path(), name != nullptr ? name : "");
}

void PrepareWebKitWithoutGl() {
  // WebKit's own process then draws without GL buffers and survives a
  // missing driver; only its web process may still die of it.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
}
