#include "viewer/window.h"

// libepoxy's header comes first: it stands in for the system's GL header that GLFW would include.
#include <epoxy/gl.h>
// clang-format off
#include <GLFW/glfw3.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "viewer/controls.h"
#include "viewer/image_file.h"
#include "viewer/renderer.h"

namespace viewer {

namespace {

constexpr double kFramesPerSecond = 30;

std::string glfwProblem;

void onError(int code, const char* description) {
  (void)code;
  glfwProblem = description ? description : "unknown reason";
}

// GLFW is initialised once and stays so until the process ends: the display connection that
// DisplayAvailable opened serves the window (a display server with no client left may reset and
// refuse the next for a moment), and terminating GLFW would unload Mesa's GLX driver, leaving the
// driver's own allocations unreachable.
bool initialiseGlfw() {
  glfwProblem.clear();
  glfwSetErrorCallback(onError);
  return glfwInit() == GLFW_TRUE;
}

// What the window's callbacks work on.
struct Session {
  const ViewScene* scene = nullptr;
  ViewState state;
  bool dirty = true;
  double playStart = 0;
  int playFirst = 0;
  int button = -1;  // the mouse button held, or -1
  double lastX = 0, lastY = 0;
};

Session& sessionOf(GLFWwindow* window) { return *static_cast<Session*>(glfwGetWindowUserPointer(window)); }

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
  (void)scancode;
  (void)mods;
  if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
  Session& s = sessionOf(window);
  const bool wasPlaying = s.state.playing;
  Apply(s.state, *s.scene, ActionForKey(key));
  if (s.state.playing && !wasPlaying) {
    s.playStart = glfwGetTime();
    s.playFirst = s.state.draw.frame;
  }
  if (s.state.closing) glfwSetWindowShouldClose(window, GLFW_TRUE);
  s.dirty = true;
}

void onButton(GLFWwindow* window, int button, int action, int mods) {
  (void)mods;
  Session& s = sessionOf(window);
  s.button = action == GLFW_PRESS ? button : -1;
  glfwGetCursorPos(window, &s.lastX, &s.lastY);
}

void onCursor(GLFWwindow* window, double x, double y) {
  Session& s = sessionOf(window);
  const float dx = static_cast<float>(x - s.lastX), dy = static_cast<float>(y - s.lastY);
  s.lastX = x;
  s.lastY = y;
  if (s.button == GLFW_MOUSE_BUTTON_LEFT) {
    Orbit(s.state.draw.camera, dx, dy);
  } else if (s.button == GLFW_MOUSE_BUTTON_RIGHT || s.button == GLFW_MOUSE_BUTTON_MIDDLE) {
    Pan(s.state.draw.camera, dx, dy, static_cast<float>(s.state.draw.height));
  } else {
    return;
  }
  s.dirty = true;
}

void onScroll(GLFWwindow* window, double dx, double dy) {
  (void)dx;
  Session& s = sessionOf(window);
  Zoom(s.state.draw.camera, static_cast<float>(dy));
  s.dirty = true;
}

// The key a character names: GLFW numbers printable keys by their upper-case character.
int keyOf(char c) { return std::toupper(static_cast<unsigned char>(c)); }

}  // namespace

bool DisplayAvailable(std::string* reason) {
  if (initialiseGlfw()) return true;
  *reason = glfwProblem;
  return false;
}

bool RunViewerWindow(const ViewScene& scene, const WindowRequest& request, std::string* error) {
  if (!initialiseGlfw()) {
    *error = "cannot open a window: " + glfwProblem;
    return false;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, 4);
  GLFWwindow* window =
      glfwCreateWindow(request.width, request.height, request.fileName.c_str(), nullptr, nullptr);
  if (!window) {
    *error = "cannot open a window: " + glfwProblem;
    return false;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  Session session;
  session.scene = &scene;
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  session.state = StartView(scene, std::max(width, 1), std::max(height, 1));
  session.state.draw.frame = std::clamp(request.frame, 0, scene.frameCount - 1);
  session.state.draw.mode = request.mode;
  session.state.draw.showBones = request.showBones;
  session.state.draw.showTags = request.showTags;
  glfwSetWindowUserPointer(window, &session);
  glfwSetKeyCallback(window, onKey);
  glfwSetMouseButtonCallback(window, onButton);
  glfwSetCursorPosCallback(window, onCursor);
  glfwSetScrollCallback(window, onScroll);

  bool ok = true;
  {
    Renderer renderer(scene);
    // A scripted run presses its keys through the same callback the window's keys reach.
    for (char c : request.keys) {
      onKey(window, keyOf(c), 0, GLFW_PRESS, 0);
      onKey(window, keyOf(c), 0, GLFW_RELEASE, 0);
    }
    std::string lastTitle;
    while (!glfwWindowShouldClose(window)) {
      if (session.state.playing) {
        const int elapsed =
            static_cast<int>(std::floor((glfwGetTime() - session.playStart) * kFramesPerSecond));
        const int frame =
            ((session.playFirst + elapsed) % scene.frameCount + scene.frameCount) % scene.frameCount;
        session.dirty = session.dirty || frame != session.state.draw.frame;
        session.state.draw.frame = frame;
      }
      glfwGetFramebufferSize(window, &width, &height);
      if (width != session.state.draw.width || height != session.state.draw.height) session.dirty = true;
      session.state.draw.width = std::max(width, 1);
      session.state.draw.height = std::max(height, 1);
      if (session.dirty) {
        renderer.Draw(session.state.draw);
        session.dirty = false;
        const std::string title = WindowTitle(request.fileName, scene, session.state);
        if (title != lastTitle) glfwSetWindowTitle(window, title.c_str());
        lastTitle = title;
        if (!request.screenshot.empty()) {
          ok = WritePngFile(request.screenshot,
                            ReadPixels(session.state.draw.width, session.state.draw.height), error);
          break;
        }
        glfwSwapBuffers(window);
      }
      if (session.state.playing) {
        glfwWaitEventsTimeout(0.5 / kFramesPerSecond);
      } else {
        glfwWaitEvents();
      }
    }
  }
  glfwDestroyWindow(window);
  return ok;
}

}  // namespace viewer
