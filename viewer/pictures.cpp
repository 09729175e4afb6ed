/*
 * Draws each requested view in turn into one offscreen target and copies its pixels into its cell
 * of a larger sheet. LayoutSheet fixes the grid, and RenderPicture sizes the sheet by it and
 * derives each view's frame, angle and cell from one running number. The same renderer and target
 * serve all views, so the meshes and textures are uploaded once.
 */
#include "viewer/pictures.h"

#include <algorithm>
#include <cmath>

#include "viewer/offscreen.h"

namespace viewer {

SheetLayout LayoutSheet(const PictureRequest& request) {
  const int frames = std::max<int>(static_cast<int>(request.frames.size()), 1);
  if (request.turntable > 0) return {request.turntable, frames};
  // Five frames give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2 rows; the sixth cell stays black.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(frames))));
  return {columns, (frames + columns - 1) / columns};
}

bool RenderPicture(const ViewScene& scene, const PictureRequest& request, ViewImage* picture,
                   std::string* error) {
  // Declared before the renderer and the target, so it is destroyed after them: both delete OpenGL
  // objects and need the context current.
  OffscreenContext context;
  if (!context.Open(error)) return false;
  const SheetLayout layout = LayoutSheet(request);
  const int w = request.width, h = request.height;
  picture->width = layout.columns * w + (layout.columns - 1) * kSheetGap;
  picture->height = layout.rows * h + (layout.rows - 1) * kSheetGap;
  picture->rgba.assign(static_cast<std::size_t>(picture->width) * picture->height * 4, 0);
  // Makes the sheet opaque black, which remains visible in the gaps and in unused cells.
  for (std::size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;

  Renderer renderer(scene);
  OffscreenTarget target(w, h);
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  // At least 1, as the loop divides by it.
  const int views = std::max(request.turntable, 1);
  const int cells = static_cast<int>(request.frames.size()) * views;
  for (int cell = 0; cell < cells; ++cell) {
    DrawSettings settings;
    settings.width = w;
    settings.height = h;
    // With 8 views a frame, cell 10 is view 2 of the second frame, turned by 90 degrees.
    settings.frame = request.frames[static_cast<std::size_t>(cell / views)];
    settings.mode = request.mode;
    settings.showBones = request.showBones;
    settings.showTags = request.showTags;
    const float turn =
        request.turntable > 0 ? 6.2831853f * static_cast<float>(cell % views) / static_cast<float>(views) : 0;
    settings.camera = FrameBounds(scene.bounds, request.yaw + turn, request.pitch, aspect);
    // A sheet names each view: its frame, and its angle around the model.
    if (cells > 1) {
      settings.label = "frame " + std::to_string(settings.frame);
      if (request.turntable > 0) settings.label += ", " + std::to_string(360 * (cell % views) / views) + " deg";
    }
    // Needed on each pass, since Read leaves another framebuffer bound.
    target.Bind();
    renderer.Draw(settings);
    const ViewImage view = target.Read();
    const int column = request.turntable > 0 ? cell % views : cell % layout.columns;
    const int row = request.turntable > 0 ? cell / views : cell / layout.columns;
    for (int y = 0; y < h; ++y) {
      const std::size_t to = (static_cast<std::size_t>(row * (h + kSheetGap) + y) * picture->width +
                              static_cast<std::size_t>(column * (w + kSheetGap))) *
                             4;
      std::copy_n(view.rgba.begin() + static_cast<std::size_t>(y) * w * 4, static_cast<std::size_t>(w) * 4,
                  picture->rgba.begin() + to);
    }
  }
  return true;
}

}  // namespace viewer
