// Host topology for meshes read from interchange files: vertices that share position, normal,
// colour and skin weights become one host vertex, and texture coordinates become texture vertices
// of their own with texture faces, both numbered in the order they are first met. Every reader
// that builds host meshes welds here, so the same mesh read by two readers gives the same host mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/mesh.h"

namespace scene {

// One skin weight as the file gives it: the file's bone number and the weight.
struct FileWeight {
  int bone;
  float weight;
};

// Skin weights per vertex: those of vertex v are weights[start[v]] up to weights[start[v + 1]].
struct VertexWeights {
  std::vector<std::uint32_t> start{0};
  std::vector<FileWeight> weights;
  std::size_t vertexCount() const { return start.size() - 1; }
};

// A morph target as a reader found it: a place per file vertex, and a normal per file vertex when
// the mesh has normals and the target gives its own (null otherwise).
struct SourceShape {
  const Point3* positions = nullptr;
  const Point3* normals = nullptr;
};

// A triangle mesh as a reader found it, arrays indexed by the file's vertex number and already in
// the host's axes. Optional arrays are null when the file has none.
struct SourceMesh {
  std::size_t vertexCount = 0;
  const Point3* positions = nullptr;
  const Point3* normals = nullptr;
  const Point3* colors = nullptr;  // red, green, blue
  const Point3* uvs = nullptr;     // u, v, w with v counted up from the bottom of the image
  const VertexWeights* weights = nullptr;
  // Vertices that share everything else but part in a target (the lips of a closed mouth) stay
  // apart.
  std::vector<SourceShape> shapes;
  const std::uint32_t* corners = nullptr;  // three vertex numbers a face, every one below vertexCount
  std::size_t faceCount = 0;
  // Vertices are numbered in the order of the file's vertices, or in the order the faces first
  // use them.
  bool numberByFirstUse = false;
  bool mirrored = false;  // faces wound the other way round, for a mirroring change of axes
};

// Builds the host mesh: vertices no face uses are dropped. A mesh without texture coordinates gets
// one texture vertex at (0, 0), since the exporter passes over meshes without mapping. Without a
// face, returns false and leaves the mesh alone. hostWeights, when given, receives the weights of
// each host vertex (those of the first file vertex welded into it); fileVertices, when given, that
// first file vertex of each host vertex.
bool WeldHostMesh(const SourceMesh& source, Mesh& mesh, VertexWeights* hostWeights,
                  std::vector<std::uint32_t>* fileVertices = nullptr);

}  // namespace scene
