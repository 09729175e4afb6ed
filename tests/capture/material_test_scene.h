// Small scenes for the material, texture and tag tests: textured triangle and cube meshes,
// standard and other materials, and real image files written and read with DevIL.
#pragma once

#include <IL/il.h>
#include <IL/ilu.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace materialtest {

// A mesh with one map channel (mesh capture needs one) over the given triangles.
inline scene::MeshBase* MeshOf(scene::Scene& s, const std::vector<Point3>& points,
                               const std::vector<std::array<unsigned, 3>>& triangles) {
  auto* base = s.Create<scene::MeshBase>();
  Mesh& m = base->mesh;
  m.setNumVerts(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) m.verts[i] = points[i];
  m.setNumFaces(static_cast<int>(triangles.size()));
  m.setNumTVerts(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) m.tVerts[i] = Point3(points[i].x, points[i].y, 0);
  for (std::size_t f = 0; f < triangles.size(); ++f) {
    m.faces[f].setVerts(triangles[f][0], triangles[f][1], triangles[f][2]);
    m.tvFace[f].setTVerts(triangles[f][0], triangles[f][1], triangles[f][2]);
  }
  return base;
}

inline scene::MeshBase* Triangle(scene::Scene& s) {
  return MeshOf(s, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
}

// A cube of side 1 centred on (cx, cy, cz) in object space.
inline scene::MeshBase* Cube(scene::Scene& s, Point3 c = {}) {
  std::vector<Point3> points;
  for (int i = 0; i < 8; ++i)
    points.push_back(
        {c.x + ((i & 1) ? 0.5f : -0.5f), c.y + ((i & 2) ? 0.5f : -0.5f), c.z + ((i & 4) ? 0.5f : -0.5f)});
  return MeshOf(s, points,
                {{0, 2, 1},
                 {1, 2, 3},
                 {4, 5, 6},
                 {5, 7, 6},
                 {0, 1, 4},
                 {1, 5, 4},
                 {2, 6, 3},
                 {3, 6, 7},
                 {0, 4, 2},
                 {2, 4, 6},
                 {1, 3, 5},
                 {3, 7, 5}});
}

inline scene::SceneNode* AddMeshNode(scene::Scene& s, const std::string& name, Mtl* material,
                                     scene::MeshBase* mesh = nullptr, scene::SceneNode* parent = nullptr) {
  scene::SceneNode* node = s.CreateNode(name, parent);
  node->object = mesh ? mesh : Triangle(s);
  node->material = material;
  return node;
}

inline scene::BitmapTexture* Bitmap(scene::Scene& s, const std::string& file) {
  auto* map = s.Create<scene::BitmapTexture>();
  map->name = "Map " + file;
  map->fileName = file;
  return map;
}

// A standard material with a bitmap in its diffuse and/or reflection slot ("" leaves it empty).
inline scene::StandardMaterial* Standard(scene::Scene& s, const std::string& name, const std::string& diffuse,
                                         const std::string& reflection = "") {
  auto* material = s.Create<scene::StandardMaterial>();
  material->name = name;
  if (!diffuse.empty()) material->maps[ID_DI] = Bitmap(s, diffuse);
  if (!reflection.empty()) material->maps[ID_RL] = Bitmap(s, reflection);
  return material;
}

// Writes a w x h image with a gradient in red and green and the seed in blue, RGB or (alpha) RGBA;
// DevIL picks the format from the extension, or the type given.
inline bool WriteImage(const std::string& path, int w, int h, ILenum type = IL_TYPE_UNKNOWN,
                       std::uint8_t seed = 0, bool alpha = false) {
  ilInit();
  iluInit();
  ilEnable(IL_FILE_OVERWRITE);
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  const int channels = alpha ? 4 : 3;
  std::vector<ILubyte> pixels(static_cast<std::size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ILubyte* p = &pixels[(static_cast<std::size_t>(y) * w + x) * channels];
      p[0] = static_cast<ILubyte>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<ILubyte>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = seed;
      if (alpha) p[3] = 255;
    }
  bool ok = ilTexImage(w, h, 1, static_cast<ILubyte>(channels), alpha ? IL_RGBA : IL_RGB, IL_UNSIGNED_BYTE,
                       pixels.data()) &&
            (type == IL_TYPE_UNKNOWN ? ilSaveImage(path.c_str()) : ilSave(type, path.c_str()));
  ilDeleteImages(1, &image);
  return ok;
}

struct LoadedImage {
  bool ok = false;
  int width = 0, height = 0, format = 0, type = 0;
  std::vector<ILubyte> rgba;
};

inline LoadedImage LoadImage(const std::string& path) {
  ilInit();
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  LoadedImage out;
  if (ilLoadImage(path.c_str())) {
    out.ok = true;
    out.width = ilGetInteger(IL_IMAGE_WIDTH);
    out.height = ilGetInteger(IL_IMAGE_HEIGHT);
    out.format = ilGetInteger(IL_IMAGE_FORMAT);
    out.type = ilGetInteger(IL_IMAGE_TYPE);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    ilCopyPixels(0, 0, 0, out.width, out.height, 1, IL_RGBA, IL_UNSIGNED_BYTE, out.rgba.data());
  }
  ilDeleteImages(1, &image);
  return out;
}

// The PNG header as it stands in the file: signature, then the IHDR chunk.
struct PngHeader {
  bool png = false;
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
};

inline PngHeader ReadPngHeader(const std::string& path) {
  PngHeader h;
  unsigned char b[26] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return h;
  const std::size_t got = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  h.png = got == sizeof b && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[12] == 'I' &&
          b[13] == 'H' && b[14] == 'D' && b[15] == 'R';
  auto u32 = [&](int at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
  };
  h.width = u32(16);
  h.height = u32(20);
  h.bitDepth = b[24];
  h.colourType = b[25];
  return h;
}

inline std::string FixedText(const char (&field)[64]) { return std::string(field, strnlen(field, 64)); }

}  // namespace materialtest
