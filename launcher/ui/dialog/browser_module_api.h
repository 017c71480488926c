// The interface of the notice browser module, as the window loads it.
//
// Implements: nothing; BrowserModuleApi is the table of plain functions that
// the module (browser_module.cpp, built as a shared object around
// launcher/ui/browser and WebKitGTK) hands out through its one exported
// function, kBrowserModuleEntry. Only C types cross it, so the window needs
// none of WebKit's headers or libraries. The module carries no resources: the
// launcher hands it the look-up of its own (set_page_resources) before it
// makes a browser.
#pragma once

#include <cstddef>

typedef struct _GtkFixed GtkFixed;

// The launcher's "HTML" resource NAME (any letter case) in the user's
// language: its bytes, static for the whole run, and their number in SIZE;
// null when there is none.
using BrowserPageLookup = const unsigned char* (*)(const char* name, std::size_t* size);

struct BrowserModuleApi {
  int version;  // kBrowserModuleVersion
  // Where the pages, pictures and fonts of the res scheme and of the drawn
  // pages come from; before the first create.
  void (*set_page_resources)(BrowserPageLookup lookup);
  // PrepareWebKitWithoutGl: before the first create after a failed adapter
  // check.
  void (*prepare_without_gl)();
  // A CWebBrowser2 made with Create (window coordinates), or null.
  void* (*create)(GtkFixed* container, int x, int y, int width, int height, bool gl_usable);
  void (*navigate)(void* browser, const char* url);
  void (*stop)(void* browser);
  // MakeResUrl(NAME) into OUT (SIZE bytes); false when it does not fit.
  bool (*make_res_url)(const char* name, char* out, std::size_t size);
  // EndWebProcesses: after the window (and the view in it) is destroyed.
  void (*end_web_processes)();
};

inline constexpr int kBrowserModuleVersion = 3;
inline constexpr const char* kBrowserModuleEntry = "quorvanel_browser_module";
using BrowserModuleEntry = const BrowserModuleApi* (*)();
