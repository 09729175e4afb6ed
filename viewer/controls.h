// What the viewer window's keys and mouse do, apart from the window itself: a view state that
// actions change, and the title that tells the file, the frame and the counts.
#pragma once

#include <string>

#include "viewer/camera.h"
#include "viewer/renderer.h"
#include "viewer/view_scene.h"

namespace viewer {

enum class ViewAction {
  kNone,
  kPlayPause,
  kNextFrame,
  kPreviousFrame,
  kFirstFrame,
  kWireframe,  // shaded <-> wireframe
  kStrips,     // shaded <-> strips coloured one by one
  kBones,
  kTags,
  kResetView,
  kClose,
};

// The key table: a key's character (letters upper case, as GLFW numbers printable keys) or one
// of GLFW's key numbers for the others.
ViewAction ActionForKey(int key);
// The help line of the keys and the mouse, for the command's help, which shows it without the
// viewer's library.
inline constexpr const char* kControlsHelp =
    "space play/pause, . , or arrows step a frame, Home first frame, W wireframe, S strips, B bones, "
    "T tags, R reset view, Q or Esc close; drag to orbit, right or middle drag to pan, wheel to zoom";

struct ViewState {
  DrawSettings draw;
  bool playing = false;
  bool closing = false;
};

// The state a window of width x height opens with: the first frame, framed, shaded, tags shown.
ViewState StartView(const ViewScene& scene, int width, int height);
void Apply(ViewState& state, const ViewScene& scene, ViewAction action);
// Moves the animation on by whole frames while playing, wrapping at the end.
void Advance(ViewState& state, const ViewScene& scene, int frames);

std::string WindowTitle(const std::string& fileName, const ViewScene& scene, const ViewState& state);

}  // namespace viewer
