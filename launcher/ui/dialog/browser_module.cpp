// The notice browser module: CWebBrowser2 behind BrowserModuleApi.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "launcher/ui/browser/res_scheme.h"
#include "launcher/ui/browser/web_browser.h"
#include "launcher/ui/browser/web_processes.h"
#include "launcher/ui/dialog/browser_module_api.h"

namespace {

BrowserPageLookup g_launcher_pages = nullptr;  // set once, before the first browser

// Turns the view-based look-up of the browser code into the C-style one of the table and back; an
// unset look-up and an unknown name both give an empty span.
std::span<const std::uint8_t> LauncherPage(std::string_view name) {
  if (g_launcher_pages == nullptr) return {};
  // A string_view need not end in a zero byte, which the C look-up relies on.
  const std::string terminated(name);
  std::size_t size = 0;
  const unsigned char* data = g_launcher_pages(terminated.c_str(), &size);
  if (data == nullptr) return {};
  return {data, size};
}

// The look-up is stored before LauncherPage is registered, so LauncherPage finds it set from its
// first call.
void SetPageResources(BrowserPageLookup lookup) {
  g_launcher_pages = lookup;
  launcher::browser::SetPageResources(&LauncherPage);
}

// The caller gets the object as an opaque pointer and hands it back to Navigate and Stop, which
// cast it without a check. The table offers no way to delete it.
void* Create(GtkFixed* container, int x, int y, int width, int height, bool gl_usable) {
  // Lives as long as the window: the process ends with it.
  auto* browser = new CWebBrowser2();
  if (!browser->Create(container, x, y, width, height, gl_usable)) {
    delete browser;
    return nullptr;
  }
  return browser;
}

void Navigate(void* browser, const char* url) { static_cast<CWebBrowser2*>(browser)->Navigate(url); }

void Stop(void* browser) { static_cast<CWebBrowser2*>(browser)->Stop(); }

bool ResUrl(const char* name, char* out, std::size_t size) {
  const std::string url = MakeResUrl(name);
  // The terminator needs a byte too: a URL of 20 characters is refused at size 20 and fits at 21.
  // OUT stays untouched on refusal.
  if (url.size() >= size) return false;
  std::memcpy(out, url.c_str(), url.size() + 1);
  return true;
}

void EndHelpers() { EndWebProcesses(); }

// The entries are matched to BrowserModuleApi by position, so their order must follow the
// struct's. LoadBrowserModule refuses a table whose version differs from its own.
const BrowserModuleApi kApi = {kBrowserModuleVersion,
                               &SetPageResources,
                               &PrepareWebKitWithoutGl,
                               &Create,
                               &Navigate,
                               &Stop,
                               &ResUrl,
                               &EndHelpers};

}  // namespace

// C linkage keeps the name unmangled, so that dlsym finds it by kBrowserModuleEntry. The table is
// static and stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const BrowserModuleApi* quorvanel_browser_module() {
  return &kApi;
}
