// Small meshes and scenes for the mesh tests (box, grids, two triangles), and the unrolling of
// strips back into triangles that the checks compare.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "format/kvd2_model.h"
#include "host/mesh.h"
#include "scene/scene.h"

namespace meshtest {

// One triangle corner as the file shows it: position and texture coordinate.
using Corner = std::array<float, 5>;
using Triangle = std::array<Corner, 3>;

// Strip triangle i is (i, i+1, i+2), reversed on every second one; degenerate ones draw nothing.
template <typename Strip>
std::vector<std::array<unsigned, 3>> Unroll(const Strip& strip) {
  std::vector<std::array<unsigned, 3>> out;
  for (std::size_t i = 0; i + 2 < strip.size(); ++i) {
    unsigned a = strip[i], b = strip[i + 1], c = strip[i + 2];
    if (i & 1) std::swap(a, b);
    if (a == b || b == c || a == c) continue;
    out.push_back({a, b, c});
  }
  return out;
}

// The same triangle whatever corner it starts at; the orientation is kept.
template <typename T>
std::array<T, 3> Canonical(std::array<T, 3> t) {
  std::size_t least = std::min_element(t.begin(), t.end()) - t.begin();
  std::rotate(t.begin(), t.begin() + static_cast<long>(least), t.end());
  return t;
}

template <typename T>
std::map<std::array<T, 3>, int> Bag(const std::vector<std::array<T, 3>>& triangles) {
  std::map<std::array<T, 3>, int> bag;
  for (const auto& t : triangles) ++bag[Canonical(t)];
  return bag;
}

// The triangles a file mesh draws in frame 0, as corners (position, u, v).
inline std::vector<Triangle> FileTriangles(const Kvd2Mesh& mesh) {
  std::vector<Triangle> out;
  for (const Kvd2Strip& strip : mesh.strips) {
    for (const auto& t : Unroll(strip.indices)) {
      Triangle tri;
      for (int k = 0; k < 3; ++k) {
        const Kvd2Vertex& v = mesh.vertices.at(t[k]);
        tri[k] = {v.position[0], v.position[1], v.position[2], v.uv[0], v.uv[1]};
      }
      out.push_back(tri);
    }
  }
  return out;
}

// The triangles of a host mesh as the file should draw them: Y and Z exchanged, v flipped.
inline std::vector<Triangle> HostTriangles(const Mesh& mesh) {
  std::vector<Triangle> out;
  for (int f = 0; f < mesh.numFaces; ++f) {
    Triangle tri;
    for (int k = 0; k < 3; ++k) {
      const Point3& p = mesh.verts[mesh.faces[f].v[k]];
      const Point3& uv = mesh.tVerts[mesh.tvFace[f].t[k]];
      tri[k] = {p.x, p.z, p.y, uv.x, 1.0f - uv.y};
    }
    out.push_back(tri);
  }
  return out;
}

// A point through a file matrix: x * row0 + y * row1 + z * row2 + row3.
inline Point3 FileTransform(const Kvd2Matrix& m, const Point3& p) {
  Point3 out;
  for (int c = 0; c < 3; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
  return out;
}

inline Point3 SwapYZ(const Point3& p) { return {p.x, p.z, p.y}; }

inline Point3 FilePosition(const Kvd2Vertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
inline Point3 FileNormal(const Kvd2Vertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

// A box of the given size with its low corner at the origin, two triangles a side, faces turned
// outwards, each side mapped to the whole unit square (so corners carry several mappings).
inline Mesh BoxMesh(Point3 size = {1, 2, 3}) {
  Mesh mesh;
  mesh.setNumVerts(8);
  for (int v = 0; v < 8; ++v)
    mesh.verts[v] = {(v & 1) * size.x, ((v >> 1) & 1) * size.y, ((v >> 2) & 1) * size.z};
  // Each side: four corners around it, and the axis it faces along.
  const int sides[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  const Point3 outward[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  mesh.setNumTVerts(4);
  mesh.tVerts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh.setNumFaces(12);
  for (int s = 0; s < 6; ++s) {
    int q[4] = {sides[s][0], sides[s][1], sides[s][2], sides[s][3]};
    Point3 n = CrossProd(mesh.verts[q[1]] - mesh.verts[q[0]], mesh.verts[q[2]] - mesh.verts[q[0]]);
    if (DotProd(n, outward[s]) < 0) std::swap(q[1], q[3]);
    mesh.faces[2 * s].setVerts(q[0], q[1], q[2]);
    mesh.faces[2 * s + 1].setVerts(q[0], q[2], q[3]);
    mesh.tvFace[2 * s].setTVerts(0, 1, 2);
    mesh.tvFace[2 * s + 1].setTVerts(0, 2, 3);
  }
  return mesh;
}

// A flat grid of columns x rows quads in the XY plane, two triangles a quad. Every seamEvery-th
// column of quads (0: none) maps to a shifted copy of the texture, so that its vertices split.
inline Mesh GridMesh(int columns, int rows, int seamEvery = 0) {
  Mesh mesh;
  const int stride = columns + 1;
  mesh.setNumVerts(stride * (rows + 1));
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= columns; ++x) mesh.verts[y * stride + x] = {float(x), float(y), 0};
  // Texture vertices: the plain grid, then the shifted grid for seam columns.
  const int plain = stride * (rows + 1);
  mesh.setNumFaces(2 * columns * rows);
  mesh.setNumTVerts(2 * plain);
  for (int i = 0; i < plain; ++i) {
    Point3 uv(float(i % stride) / columns, float(i / stride) / rows, 0);
    mesh.tVerts[i] = uv;
    mesh.tVerts[plain + i] = {uv.x + 0.5f, uv.y, 0};
  }
  int f = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const unsigned a = y * stride + x, b = a + 1, c = a + stride + 1, d = a + stride;
      const unsigned shift = seamEvery > 0 && x % seamEvery == seamEvery - 1 ? plain : 0;
      mesh.faces[f].setVerts(a, b, c);
      mesh.tvFace[f++].setTVerts(a + shift, b + shift, c + shift);
      mesh.faces[f].setVerts(a, c, d);
      mesh.tvFace[f++].setTVerts(a + shift, c + shift, d + shift);
    }
  }
  return mesh;
}

// A mesh node under parent (the root when null) with a standard material that has no bitmap, so
// that it is captured without material.
inline scene::SceneNode* AddMesh(scene::Scene& s, const std::string& name, const Mesh& mesh,
                                 scene::SceneNode* parent = nullptr, bool withMaterial = true) {
  auto* object = s.Create<scene::MeshBase>();
  object->mesh = mesh;
  scene::SceneNode* node = s.CreateNode(name, parent);
  node->object = object;
  if (withMaterial) node->material = s.Create<scene::StandardMaterial>();
  return node;
}

}  // namespace meshtest
