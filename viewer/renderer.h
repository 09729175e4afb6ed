// The renderer: draws a view scene with OpenGL 3.3 into whatever framebuffer is bound, the same
// for the window and for offscreen pictures. It needs a current context for its whole life.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewer/camera.h"
#include "viewer/view_scene.h"

namespace viewer {

enum class DrawMode {
  kShaded,     // textures, vertex colours and a light
  kWireframe,  // the triangles' edges
  kStrips,     // every strip in a colour of its own
};

struct DrawSettings {
  int width = 64;
  int height = 64;
  int frame = 0;
  DrawMode mode = DrawMode::kShaded;
  bool showBones = false;
  bool showTags = true;
  Camera camera;
  std::string label;  // drawn at the view's bottom left, as a contact sheet names its views
};

// The picture's background; pixels of this colour show nothing of the model.
constexpr std::uint8_t kBackground[3] = {38, 40, 46};

class Renderer {
 public:
  // Uploads the scene's meshes and textures; the scene must outlive the renderer.
  explicit Renderer(const ViewScene& scene);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void Draw(const DrawSettings& settings);

 private:
  struct Gpu;
  void Pose(int frame);
  void DrawMeshes(const DrawSettings& settings, const Mat4& viewProjection, const Mat4& view);
  void DrawOverlay(const DrawSettings& settings, const Mat4& viewProjection);
  struct TextItem;
  void DrawText(const DrawSettings& settings, const std::vector<TextItem>& items);

  const ViewScene& scene;
  std::unique_ptr<Gpu> gpu;
  int posedFrame = -1;
};

// The bound framebuffer's pixels, the top row first.
ViewImage ReadPixels(int width, int height);

}  // namespace viewer
