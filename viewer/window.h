// The viewer's window: GLFW opens it on the display, the renderer draws into it, and keys and
// mouse change the view (see controls.h).
#pragma once

#include <string>

#include "viewer/renderer.h"
#include "viewer/view_scene.h"

namespace viewer {

struct WindowRequest {
  std::string fileName;  // for the title
  int width = 960;
  int height = 720;
  // What the window starts with.
  int frame = 0;
  DrawMode mode = DrawMode::kShaded;
  bool showBones = false;
  bool showTags = true;
  // For scripted runs: keys pressed one by one once the window shows (their characters, as in
  // controls.h), and a file that then receives the window's picture before the window closes.
  std::string keys;
  std::string screenshot;
};

// Whether a display answers, so that a window can open; reason says why not.
bool DisplayAvailable(std::string* reason);

// Shows the scene until the window is closed. False with the reason when no window opens or the
// screenshot cannot be written.
bool RunViewerWindow(const ViewScene& scene, const WindowRequest& request, std::string* error);

}  // namespace viewer
