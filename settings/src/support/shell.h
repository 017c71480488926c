// Start-up of the settings window's shell.
//
// Implements: `ShellContext` and `init_shell` -- the GLFW window (caption,
// client area in logical units, not resizable, centred, icon 1), the OpenGL 3
// context, the Dear ImGui context with its GLFW input glue and OpenGL 3
// renderer, no settings file, the clipboard and the form's font.
// Does not implement: the frame loop (frame_loop.h).
//
// Escape is seen through a key callback installed before the input glue, so
// that it ends the program whatever widget has the keyboard focus.
#pragma once

#include <string>

struct GLFWwindow;

namespace settings::ui {

// Everything init_shell creates; owned by the frame loop, torn down (renderer,
// glue, Dear ImGui context, window, GLFW) when dropped.
class ShellContext {
 public:
  ShellContext(GLFWwindow* window, double width, double height, double hidpi_factor);
  ~ShellContext();
  ShellContext(ShellContext&& other) noexcept;
  ShellContext& operator=(ShellContext&&) = delete;
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  GLFWwindow* window() const { return window_; }
  // Client area in logical units, as given to init_shell.
  double width() const { return width_; }
  double height() const { return height_; }
  // The window's scale factor, read once at start-up.
  double hidpi_factor() const { return hidpi_factor_; }

 private:
  GLFWwindow* window_;
  double width_;
  double height_;
  double hidpi_factor_;
};

struct Position {
  double x;
  double y;
};

// Outer top-left corner, in logical units, that centres a WIDTH x HEIGHT
// window on a monitor of MONITOR_WIDTH x MONITOR_HEIGHT physical pixels at
// MONITOR_SCALE. The monitor's own origin is not added.
Position centred_position(int monitor_width, int monitor_height, double monitor_scale, double width,
                          double height);

// Opens the window with TITLE and a WIDTH x HEIGHT logical client area and
// sets up everything the frame loop draws with. Ends the program (fatal stop)
// when no window with an OpenGL 3 context can be made.
ShellContext init_shell(const std::string& title, double width, double height);

// Restores the window of the current context when it is minimised, shows it
// and asks the window system for the focus (which a Wayland compositor may
// refuse: it then marks the window as wanting attention at most).
void bring_to_front();

}  // namespace settings::ui
