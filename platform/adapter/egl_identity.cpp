// The default adapter through a surfaceless EGL display.
//
// Mesa's surfaceless platform needs neither a display server nor a device
// node: it runs on any driver Mesa can load, llvmpipe included. A context
// without a configuration (EGL_KHR_no_config_context) made current without a
// surface (EGL_KHR_surfaceless_context) is enough to ask GL for its renderer.
// Everything made here is released before returning, so the browser engine
// that opens its own EGL display later starts from a clean state.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/adapter/adapter.h"

namespace platform::adapter {

namespace {

bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

std::string egl_error(const char* what) {
  char text[128];
  std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", what,
                static_cast<unsigned>(eglGetError()));
  return text;
}

bool fail(std::string* error_text, std::string text) {
  if (error_text != nullptr) *error_text = std::move(text);
  return false;
}

// An OpenGL context on DISPLAY: without a configuration where the EGL allows
// it, else with the first configuration that renders OpenGL.
EGLContext create_context(EGLDisplay display) {
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) return EGL_NO_CONTEXT;
  }
  return eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
}

}  // namespace

bool identify_default_adapter(Identity* identity, std::string* error_text) {
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client_extensions, "EGL_MESA_platform_surfaceless")) {
    return fail(error_text, "The EGL library offers no surfaceless display.");
  }
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) {
    return fail(error_text, "The EGL library cannot open platform displays.");
  }

  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail(error_text, egl_error("Opening the surfaceless EGL display"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    // Typically no driver could be loaded.
    std::string text = egl_error("Initialising the surfaceless EGL display");
    eglReleaseThread();
    return fail(error_text, text);
  }

  std::string error;
  EGLContext context = EGL_NO_CONTEXT;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = egl_error("Choosing OpenGL");
  } else if (context = create_context(display); context == EGL_NO_CONTEXT) {
    error = egl_error("Creating an OpenGL context");
  } else if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error = egl_error("Making the OpenGL context current");
  } else {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr || renderer[0] == '\0') {
      error = "The OpenGL driver gives no renderer name.";
    } else {
      identity->renderer = renderer;
      identity->driver_name.clear();
      // EGL_MESA_query_driver; older or other EGLs lack it.
      using DriverNameQuery = const char* (*)(EGLDisplay);
      auto driver_name = reinterpret_cast<DriverNameQuery>(eglGetProcAddress("eglGetDisplayDriverName"));
      if (driver_name != nullptr &&
          has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
        if (const char* name = driver_name(display)) identity->driver_name = name;
      }
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  eglTerminate(display);
  eglReleaseThread();
  return error.empty() ? true : fail(error_text, error);
}

}  // namespace platform::adapter
