// Frame loop on GLFW + OpenGL 3.
//
// Poll mode: the loop never waits for input, and draws one frame after each
// batch of events. Dear ImGui works in logical units: display size = client
// area / scale factor, framebuffer scale = scale factor, so the form keeps its
// 400 x 572 layout at any scale.
#include "settings/src/support/frame_loop.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cfloat>
#include <cstdio>
#include <optional>
#include <string>

#include "settings/src/settings/system_error.h"
#include "settings/src/support/title.h"

namespace settings::ui {
namespace {

constexpr GLenum kContextLost = 0x0507;  // GL_CONTEXT_LOST, OpenGL 4.5 and KHR_robustness
constexpr GLenum kGuiltyContextReset = 0x8253;
constexpr GLenum kInnocentContextReset = 0x8254;
constexpr GLenum kUnknownContextReset = 0x8255;
using GetGraphicsResetStatus = GLenum (*)();

std::string gl_error_text(GLenum error) {
  char text[32];
  std::snprintf(text, sizeof text, "OpenGL error 0x%04X", static_cast<unsigned>(error));
  return text;
}

class FrameLoop {
 public:
  FrameLoop(ShellContext context, AppState& state, const FormDrawer& draw_form,
            const std::function<void()>& poll)
      : context_(std::move(context)), state_(state), draw_form_(draw_form), poll_(poll) {
    // Present when the context was made with reset notification.
    reset_status_ = reinterpret_cast<GetGraphicsResetStatus>(glfwGetProcAddress("glGetGraphicsResetStatusARB"));
  }

  void run() {
    GLFWwindow* window = context_.window();
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
      glfwPollEvents();
      if (poll_) poll_();
      // A close request or Escape in this batch ends the program before
      // anything of the batch, a click on "Save" included, is acted on.
      if (glfwWindowShouldClose(window) == GLFW_TRUE) {
        break;
      }
      render_frame();
    }
  }

 private:
  // A lost context cannot draw: the frame is dropped before it starts.
  bool context_lost() const {
    if (reset_status_ == nullptr) {
      return false;
    }
    const GLenum status = reset_status_();
    return status == kGuiltyContextReset || status == kInnocentContextReset || status == kUnknownContextReset;
  }

  // After drawing: running out of memory or losing the context drops the
  // frame (it is not presented; the next one tries again); any other OpenGL
  // error ends the program.
  std::optional<const char*> drawing_failure() const {
    std::optional<const char*> drop;
    // Bounded: a lost context may keep answering with an error.
    for (int i = 0; i < 32; ++i) {
      const GLenum error = glGetError();
      if (error == GL_NO_ERROR) {
        break;
      }
      if (error == GL_OUT_OF_MEMORY) {
        drop = "OutOfMemory";
      } else if (error == kContextLost) {
        drop = "Lost";
      } else {
        fatal_stop("Rendering failed: " + gl_error_text(error));
      }
    }
    return drop;
  }

  // Turns the glue's pixel measures into logical units.
  void use_logical_units() {
    ImGuiIO& io = ImGui::GetIO();
    float scale = 1.0f, unused = 1.0f;
    glfwGetWindowContentScale(context_.window(), &scale, &unused);
    if (scale <= 0.0f) {
      scale = 1.0f;
    }
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(context_.window(), &fb_width, &fb_height);
    io.DisplaySize = ImVec2(fb_width / scale, fb_height / scale);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
      int win_width = 0, win_height = 0;
      glfwGetWindowSize(context_.window(), &win_width, &win_height);
      // The glue reports the cursor in window coordinates.
      if (win_width > 0 && win_height > 0) {
        io.MousePos.x *= io.DisplaySize.x / win_width;
        io.MousePos.y *= io.DisplaySize.y / win_height;
      }
    }
  }

  void render_frame() {
    if (context_lost()) {
      std::fputs("dropped frame: Lost\n", stderr);
      return;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    use_logical_units();
    if (ImGui::GetIO().Fonts->TexID == nullptr) {
      fatal_stop("Failed to prepare frame: the font texture could not be created.");
    }
    ImGui::NewFrame();
    state_.style_snapshot = ImGui::GetStyle();

    bool run = true;
    const std::string title = unscramble_text(TITLE_BLOCK, TITLE_KEY);
    const ImVec2 size(static_cast<float>(context_.width()), static_cast<float>(context_.height()));
    draw_form_window(title.c_str(), size, state_, draw_form_, run);
    if (!run) {
      glfwSetWindowShouldClose(context_.window(), GLFW_TRUE);  // after this frame is shown
    }

    ImGui::Render();
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(context_.window(), &fb_width, &fb_height);
    glViewport(0, 0, fb_width, fb_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (const auto reason = drawing_failure()) {
      std::fprintf(stderr, "dropped frame: %s\n", *reason);
      return;
    }
    glfwSwapBuffers(context_.window());
  }

  ShellContext context_;
  AppState& state_;
  const FormDrawer& draw_form_;
  const std::function<void()>& poll_;
  GetGraphicsResetStatus reset_status_ = nullptr;
};

}  // namespace

void draw_form_window(const char* title, ImVec2 size, AppState& state, const FormDrawer& draw_form, bool& run) {
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoCollapse;
  if (ImGui::Begin(title, nullptr, flags)) {
    draw_form(state, state.style_snapshot->ItemSpacing, run);
  }
  ImGui::End();
}

void run_event_loop(ShellContext context, AppState& state, const FormDrawer& draw_form,
                    const std::function<void()>& poll) {
  FrameLoop loop(std::move(context), state, draw_form, poll);
  loop.run();
}

}  // namespace settings::ui
