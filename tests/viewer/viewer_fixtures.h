// Small models for the viewer tests, written with the project's own records and writer, and
// the pixel checks that read the pictures: what colour a point of the picture has, and how much
// of a region shows the model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"
#include "viewer/image_file.h"
#include "viewer/pictures.h"
#include "viewer/renderer.h"
#include "viewer/view_file.h"

namespace viewertest {

struct Rgb {
  int r, g, b;
};

// The picture's pixel at a fraction of its width and height from the top left.
inline Rgb PixelAt(const viewer::ViewImage& image, float fx, float fy) {
  const int x = std::min(static_cast<int>(fx * image.width), image.width - 1);
  const int y = std::min(static_cast<int>(fy * image.height), image.height - 1);
  const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

inline bool IsBackground(const Rgb& c) {
  return std::abs(c.r - viewer::kBackground[0]) + std::abs(c.g - viewer::kBackground[1]) +
             std::abs(c.b - viewer::kBackground[2]) <
         12;
}

// The share of a region (fractions of the picture, left, top, right, bottom) that shows the model.
inline float Coverage(const viewer::ViewImage& image, float left, float top, float right, float bottom) {
  int shown = 0, all = 0;
  for (int y = static_cast<int>(top * image.height); y < static_cast<int>(bottom * image.height); ++y)
    for (int x = static_cast<int>(left * image.width); x < static_cast<int>(right * image.width); ++x) {
      ++all;
      shown += IsBackground(PixelAt(image, (x + 0.5f) / image.width, (y + 0.5f) / image.height)) ? 0 : 1;
    }
  return all ? static_cast<float>(shown) / static_cast<float>(all) : 0;
}

// The mean x of the model's pixels, as a fraction of the width.
inline float CentreX(const viewer::ViewImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!IsBackground(PixelAt(image, (x + 0.5f) / image.width, (y + 0.5f) / image.height))) {
        sum += (x + 0.5) / image.width;
        ++count;
      }
  return count ? static_cast<float>(sum / count) : -1;
}

// A vertex at (x, y, 0) of the files' axes, facing the front view, white, whose texture
// coordinate is the host's (u, v) as the export writes it: v flipped, so that the images run top
// down.
inline Kvd2Vertex FrontVertex(float x, float y, float u, float hostV) {
  Kvd2Vertex v;
  v.position[0] = x;
  v.position[1] = y;
  v.normal[2] = -1;
  v.uv[0] = u;
  v.uv[1] = 1 - hostV;
  v.color = 0xFFFFFF;
  return v;
}

// A square of side 2 about (cx, cy), textured by the whole image, as two strips (left and right
// half) so that the strips view has two to colour.
inline Kvd2Vertices SquareVertices(float cx, float cy) {
  Kvd2Vertices v;
  for (float x : {-1.0f, 0.0f, 1.0f})
    for (float y : {1.0f, -1.0f}) v.push_back(FrontVertex(cx + x, cy + y, (x + 1) / 2, (y + 1) / 2));
  return v;  // top and bottom of the left edge, the middle, the right edge
}

inline Kvd2Model SquareModel(const std::string& textureFile) {
  Kvd2Model model;
  CopyFixedName(model.name, "square");
  model.frameCount = 1;
  model.sampleMatrix = 1;
  model.materials.resize(1);
  CopyFixedName(model.materials[0].textureFile, textureFile);
  model.materials[0].materialKey = 7;
  Kvd2Mesh mesh;
  CopyFixedName(mesh.name, "square");
  mesh.materialKey = 7;
  mesh.vertices = SquareVertices(0, 0);
  mesh.vertexCount = static_cast<std::int16_t>(mesh.vertices.size());
  mesh.matrices.resize(1);
  mesh.strips = {{0, 1, 2, 3}, {2, 3, 4, 5}};
  model.meshes.push_back(mesh);
  model.meshCount = 1;
  model.materialCount = 1;
  return model;
}

// An image of four coloured quarters: red top left, green top right, blue bottom left, yellow
// bottom right, the top row first.
inline viewer::ViewImage QuarterImage() {
  viewer::ViewImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool right = x >= 8, bottom = y >= 8;
      const Rgb c =
          !bottom ? (right ? Rgb{0, 255, 0} : Rgb{255, 0, 0}) : (right ? Rgb{255, 255, 0} : Rgb{0, 0, 255});
      std::uint8_t* p = &image.rgba[(y * 16 + x) * 4];
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
      p[3] = 255;
    }
  return image;
}

inline void WriteModel(const std::string& path, Kvd2Model model) {
  std::string error;
  ASSERT_TRUE(WriteKvd2Model(model, path.c_str(), &error)) << error;
}

inline void WriteBones(const std::string& path, Kvd2BoneFile bones) {
  std::string error;
  ASSERT_TRUE(WriteKvd2BoneFile(bones, path.c_str(), &error)) << error;
}

// Loads the files as `kvdexp view` does and renders the front view of the given frames.
inline viewer::ViewImage FrontPicture(const std::string& modelPath, std::vector<int> frames = {0},
                                      viewer::DrawMode mode = viewer::DrawMode::kShaded,
                                      viewer::ViewScene* loaded = nullptr) {
  viewer::ViewScene scene;
  std::string error;
  EXPECT_TRUE(viewer::LoadViewScene(modelPath, "", &scene, &error)) << error;
  viewer::PictureRequest request;
  request.width = request.height = 64;
  request.frames = std::move(frames);
  request.yaw = request.pitch = 0;
  request.mode = mode;
  viewer::ViewImage picture;
  EXPECT_TRUE(viewer::RenderPicture(scene, request, &picture, &error)) << error;
  if (loaded) *loaded = std::move(scene);
  return picture;
}

}  // namespace viewertest
