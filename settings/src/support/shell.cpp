// Shell start-up on GLFW + OpenGL 3 + Dear ImGui's GLFW and OpenGL 3 backends.
#include "settings/src/support/shell.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "settings/res/resources.h"
#include "settings/src/settings/system_error.h"
#include "settings/src/support/font.h"

namespace settings::ui {
namespace {

constexpr const char* kWindowClass = "quorvanel-settings";

std::string glfw_error_text() {
  const char* description = nullptr;
  const int code = glfwGetError(&description);
  if (code == GLFW_NO_ERROR) {
    return "no reason given";
  }
  return std::string(description != nullptr ? description : "unknown error") + " (GLFW error " +
         std::to_string(code) + ")";
}

int to_pixels(double logical, double scale) {
  return static_cast<int>(std::lround(logical * scale));
}

// Escape ends the program without saving, whatever has the keyboard focus.
// Handled here and not through Dear ImGui, which misses taps shorter than a
// frame. The input glue chains this callback before its own.
void on_key(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
  if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
}

// The monitor that holds the window's top-left corner, else the primary one.
GLFWmonitor* monitor_of(GLFWwindow* window) {
  int x = 0, y = 0;
  glfwGetWindowPos(window, &x, &y);
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode != nullptr && x >= mx && x < mx + mode->width && y >= my && y < my + mode->height) {
      return monitors[i];
    }
  }
  return glfwGetPrimaryMonitor();
}

void centre_window(GLFWwindow* window, double width, double height, double window_scale) {
  GLFWmonitor* monitor = monitor_of(window);
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr) {
    return;  // no monitor known: the window stays where the system put it
  }
  float scale_x = 1.0f, scale_y = 1.0f;
  glfwGetMonitorContentScale(monitor, &scale_x, &scale_y);
  const double monitor_scale = scale_x > 0.0f ? scale_x : 1.0;
  const Position outer = centred_position(mode->width, mode->height, monitor_scale, width, height);
  // GLFW places the client area; the frame, if a window manager draws one,
  // lies around it.
  int left = 0, top = 0, right = 0, bottom = 0;
  glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
  glfwSetWindowPos(window, to_pixels(outer.x, window_scale) + left, to_pixels(outer.y, window_scale) + top);
}

// Icon 1 of the program's resources, at each size it is held at, so that the
// window system picks the one that fits; the window keeps the default icon
// when none can be decoded.
void set_window_icon(GLFWwindow* window) {
  std::vector<GLFWimage> images;
  for (const int size : res::kIconWindowSizes) {
    const auto data = res::find_icon(res::kIconWindow, size);
    if (data.empty()) continue;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
    if (pixels != nullptr) images.push_back({w, h, pixels});
  }
  if (!images.empty()) glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
  for (const GLFWimage& image : images) stbi_image_free(image.pixels);
}

}  // namespace

ShellContext::ShellContext(GLFWwindow* window, double width, double height, double hidpi_factor)
    : window_(window), width_(width), height_(height), hidpi_factor_(hidpi_factor) {}

ShellContext::ShellContext(ShellContext&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      hidpi_factor_(other.hidpi_factor_) {}

ShellContext::~ShellContext() {
  if (window_ == nullptr) {
    return;
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window_);
  glfwTerminate();
}

Position centred_position(int monitor_width, int monitor_height, double monitor_scale, double width,
                          double height) {
  return {monitor_width / monitor_scale * 0.5 - width * 0.5, monitor_height / monitor_scale * 0.5 - height * 0.5};
}

ShellContext init_shell(const std::string& title, double width, double height) {
  if (glfwInit() != GLFW_TRUE) {
    fatal_stop("Failed to open the window system: " + glfw_error_text());
  }
  // Hidden until it has its size and place, so it never shows elsewhere first.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_CONTEXT_ROBUSTNESS, GLFW_LOSE_CONTEXT_ON_RESET);
  // The class the desktop entry names (StartupWMClass), so that the dock shows
  // the window under that entry; GLFW would take the title.
  glfwWindowHintString(GLFW_X11_CLASS_NAME, kWindowClass);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, kWindowClass);
  GLFWwindow* window = glfwCreateWindow(to_pixels(width, 1.0), to_pixels(height, 1.0), title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    const std::string reason = glfw_error_text();
    glfwTerminate();
    fatal_stop("Failed to create the window with an OpenGL 3 context: " + reason);
  }
  float scale_x = 1.0f, scale_y = 1.0f;
  glfwGetWindowContentScale(window, &scale_x, &scale_y);
  const double hidpi_factor = scale_x > 0.0f ? scale_x : 1.0;
  glfwSetWindowSize(window, to_pixels(width, hidpi_factor), to_pixels(height, hidpi_factor));
  centre_window(window, width, height, hidpi_factor);
  set_window_icon(window);
  glfwShowWindow(window);

  glfwMakeContextCurrent(window);
  // No mailbox presentation in OpenGL: wait for the display's refresh (Xvfb has
  // none, so there the loop runs free).
  glfwSwapInterval(1);

  ShellContext context(window, width, height, hidpi_factor);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is ever read from or written to imgui.ini
  io.LogFilename = nullptr;

  glfwSetKeyCallback(window, on_key);  // before the glue, which chains it
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) {
    fatal_stop("Failed to connect the window's input to the user interface.");
  }
  if (io.SetClipboardTextFn == nullptr || io.GetClipboardTextFn == nullptr) {
    std::fputs("Failed to initialize clipboard\n", stderr);
  }
  add_form_font(hidpi_factor);
  if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    fatal_stop("Rendering failed: the OpenGL 3 renderer could not be set up.");
  }
  return context;
}

void bring_to_front() {
  GLFWwindow* window = glfwGetCurrentContext();
  if (window == nullptr) {
    return;
  }
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) {
    glfwRestoreWindow(window);
  }
  glfwShowWindow(window);
  glfwFocusWindow(window);
}

}  // namespace settings::ui
