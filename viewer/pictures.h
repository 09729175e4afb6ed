// Pictures of a view scene without a display: one view, or a contact sheet of several frames
// or of views around the model, rendered offscreen by the window's renderer.
#pragma once

#include <string>
#include <vector>

#include "viewer/camera.h"
#include "viewer/renderer.h"
#include "viewer/view_scene.h"

namespace viewer {

struct PictureRequest {
  int width = 512;  // of each view
  int height = 512;
  std::vector<int> frames{0};
  int turntable = 0;  // K > 0: K views around the model for each frame, a row a frame
  float yaw = kDefaultYaw;
  float pitch = kDefaultPitch;
  DrawMode mode = DrawMode::kShaded;
  bool showBones = false;
  bool showTags = true;
};

// The sheet's layout: a row of turntable views a frame, or frames in a near-square grid.
struct SheetLayout {
  int columns = 1;
  int rows = 1;
};
SheetLayout LayoutSheet(const PictureRequest& request);
constexpr int kSheetGap = 2;  // pixels between views

// Renders every view framed on the scene's bounds over all its frames (so that motion shows
// between views) and puts them on one sheet, each view of a sheet labelled with its frame (and
// its angle). False with the reason when no context opens.
bool RenderPicture(const ViewScene& scene, const PictureRequest& request, ViewImage* picture,
                   std::string* error);

}  // namespace viewer
