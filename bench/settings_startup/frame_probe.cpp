// Preloaded into a GLFW program: times its buffer swaps without changing it.
//
//   QUORVANEL_PROBE_START_NS  CLOCK_MONOTONIC of the program's start, set by
//                             whoever starts it
//   QUORVANEL_PROBE_OUT       file that receives "<first frame ms> <cpu us per frame>"
//   QUORVANEL_PROBE_FRAMES    frames measured after 30 warm-up frames (300)
// After the measured frames the probe asks the window to close, as the
// window manager's close button would.
#include <GLFW/glfw3.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/files/unique_file.h"

namespace {

constexpr long kWarmUpFrames = 30;

long long now_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long env_number(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoll(text) : fallback;
}

struct Probe {
  long frames = 0;
  double first_frame_ms = -1.0;
  long long cpu_start_ns = 0;
};
Probe probe;

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  using Swap = void (*)(GLFWwindow*);
  static const Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
  real(window);
  ++probe.frames;
  const long long measured = env_number("QUORVANEL_PROBE_FRAMES", 300);
  if (probe.frames == 1) {
    probe.first_frame_ms = (now_ns(CLOCK_MONOTONIC) - env_number("QUORVANEL_PROBE_START_NS", 0)) / 1e6;
  }
  if (probe.frames == kWarmUpFrames) {
    probe.cpu_start_ns = now_ns(CLOCK_PROCESS_CPUTIME_ID);
  }
  if (probe.frames == kWarmUpFrames + measured) {
    const double cpu_us = (now_ns(CLOCK_PROCESS_CPUTIME_ID) - probe.cpu_start_ns) / 1e3 / measured;
    if (const char* out = std::getenv("QUORVANEL_PROBE_OUT")) {
      if (const platform::files::UniqueFile file(std::fopen(out, "w")); file) {
        std::fprintf(file.get(), "%.3f %.3f\n", probe.first_frame_ms, cpu_us);
      }
    }
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
}
