/*
 * Turns key presses into changes of a ViewState and describes that state in the window title.
 * StartView makes the state, ActionForKey maps a key to an action, and Apply carries the action
 * out on the state. Advance moves the frame, both for single steps from Apply and for a caller
 * that plays the animation. The scene is only read, for its bounds, frame count and totals, so
 * what the user changes lives in the ViewState.
 */
#include "viewer/controls.h"

#include <GLFW/glfw3.h>

namespace viewer {

ViewAction ActionForKey(int key) {
  switch (key) {
    case GLFW_KEY_SPACE: return ViewAction::kPlayPause;
    case GLFW_KEY_RIGHT:
    case GLFW_KEY_PERIOD: return ViewAction::kNextFrame;
    case GLFW_KEY_LEFT:
    case GLFW_KEY_COMMA: return ViewAction::kPreviousFrame;
    case GLFW_KEY_HOME: return ViewAction::kFirstFrame;
    case GLFW_KEY_W: return ViewAction::kWireframe;
    case GLFW_KEY_S: return ViewAction::kStrips;
    case GLFW_KEY_B: return ViewAction::kBones;
    case GLFW_KEY_T: return ViewAction::kTags;
    case GLFW_KEY_R: return ViewAction::kResetView;
    case GLFW_KEY_ESCAPE:
    case GLFW_KEY_Q: return ViewAction::kClose;
    default: return ViewAction::kNone;
  }
}

ViewState StartView(const ViewScene& scene, int width, int height) {
  ViewState state;
  state.draw.width = width;
  state.draw.height = height;
  state.draw.showBones = false;
  state.draw.camera =
      FrameBounds(scene.bounds, kDefaultYaw, kDefaultPitch, static_cast<float>(width) / static_cast<float>(height));
  return state;
}

// The second modulo is for negative steps, as % keeps the sign in C++: with 10 frames, one back
// from frame 0 gives -1, then 9. The frame count must not be zero. The playing flag is not looked
// at here.
void Advance(ViewState& state, const ViewScene& scene, int frames) {
  state.draw.frame = ((state.draw.frame + frames) % scene.frameCount + scene.frameCount) % scene.frameCount;
}

void Apply(ViewState& state, const ViewScene& scene, ViewAction action) {
  DrawSettings& draw = state.draw;
  switch (action) {
    case ViewAction::kNone: break;
    case ViewAction::kPlayPause: state.playing = !state.playing; break;
    // Stepping stops playback first, so the chosen frame stays put; kFirstFrame leaves playback as
    // it is.
    case ViewAction::kNextFrame:
      state.playing = false;
      Advance(state, scene, 1);
      break;
    case ViewAction::kPreviousFrame:
      state.playing = false;
      Advance(state, scene, -1);
      break;
    case ViewAction::kFirstFrame: draw.frame = 0; break;
    // The mode is a single value, so wireframe and strips exclude each other: W during strips goes
    // straight to wireframe, and a second W to shaded, not back to strips.
    case ViewAction::kWireframe:
      draw.mode = draw.mode == DrawMode::kWireframe ? DrawMode::kShaded : DrawMode::kWireframe;
      break;
    case ViewAction::kStrips: draw.mode = draw.mode == DrawMode::kStrips ? DrawMode::kShaded : DrawMode::kStrips; break;
    case ViewAction::kBones: draw.showBones = !draw.showBones; break;
    case ViewAction::kTags: draw.showTags = !draw.showTags; break;
    case ViewAction::kResetView:
      // Only the camera is reset; frame, mode and playback stay. The lower limit of 1 avoids
      // dividing by a height of 0.
      draw.camera = FrameBounds(scene.bounds, kDefaultYaw, kDefaultPitch,
                                static_cast<float>(draw.width) / static_cast<float>(std::max(draw.height, 1)));
      break;
    case ViewAction::kClose: state.closing = true; break;
  }
}

namespace {

// Only 1 takes the singular, so an empty list reads as "0 bones".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string WindowTitle(const std::string& fileName, const ViewScene& scene, const ViewState& state) {
  // Frames counted from 0, as --frame counts them.
  std::string title = fileName + " - frame " + std::to_string(state.draw.frame) + " of 0 to " +
                      std::to_string(scene.frameCount - 1) + " - " + counted(scene.meshes.size(), "mesh", "meshes") +
                      ", " + counted(scene.TriangleCount(), "triangle", "triangles") + ", " +
                      counted(scene.tags.size(), "tag", "tags") + ", " + counted(scene.bones.size(), "bone", "bones");
  if (state.draw.mode == DrawMode::kWireframe) title += " - wireframe";
  if (state.draw.mode == DrawMode::kStrips) title += " - strips";
  if (state.playing) title += " - playing";
  return title;
}

}  // namespace viewer
