// The display adapter: what the system's 3D driver calls it, and its driver file.
//
// Implements: identifying the default adapter through a surfaceless EGL
// display (no window and no X server needed): an OpenGL context made current
// without a surface, its GL_RENDERER text, and the name of the driver Mesa
// loaded for it (EGL_MESA_query_driver, where the EGL offers it). Finding the
// driver's file in a fixed list of folders and reading its creation (birth)
// time with statx.
//
// Does not implement: choosing among several adapters, Vulkan, driver
// versions, anything that needs a window or a display connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::adapter {

struct Identity {
  std::string renderer;     // GL_RENDERER, never empty on success
  std::string driver_name;  // e.g. "swrast", "iris"; empty when the EGL cannot tell
};

// Makes an OpenGL context current on a surfaceless EGL display, reads what it
// is called and releases everything again. False when no display, context or
// current context can be made or GL_RENDERER is empty; ERROR_TEXT, when
// given, then says why. Safe to call with no usable driver installed.
bool identify_default_adapter(Identity* identity, std::string* error_text = nullptr);

// The folders a driver file is looked for in, in this order: the multiarch
// dri folder of this build (e.g. /usr/lib/x86_64-linux-gnu/dri/), then
// /usr/lib64/dri/, then /usr/lib/dri/. Each ends in a slash.
const std::vector<std::string>& driver_folders();

struct DriverFile {
  std::string path;                // empty when no folder holds the file
  std::int64_t birth_seconds = 0;  // creation time in Unix seconds; 0 when unknown
  std::uint32_t birth_nanoseconds = 0;
};

// The first of FOLDERS (each ending in a separator) whose DRIVER_NAME +
// "_dri.so" opens for reading as a regular file, with that file's birth
// time. A name that is empty or holds a separator names no file.
DriverFile find_driver_file(std::string_view driver_name, const std::vector<std::string>& folders);

}  // namespace platform::adapter
