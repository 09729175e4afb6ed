// Vertex splitting: the host indexes texture coordinates per face corner, the model file keeps
// one per vertex. A vertex takes the mapping of the first corner that reaches it; a corner with
// another mapping moves to a copy of the vertex that carries it, added to every per-vertex array.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "export/kvd_exp.h"
#include "log/export_log.h"

namespace {

// A copy is found again by its source vertex and its u and v (w is not compared). The key holds
// the floats' bits with -0 taken as +0, so that equal floats give equal keys.
struct CopyKey {
  std::int32_t vertex;
  std::uint32_t u, v;
  bool operator==(const CopyKey& o) const { return vertex == o.vertex && u == o.u && v == o.v; }
};

struct CopyKeyHash {
  std::size_t operator()(const CopyKey& k) const {
    std::uint64_t h = static_cast<std::uint32_t>(k.vertex) * 0x9E3779B97F4A7C15ull;
    h ^= (std::uint64_t{k.u} << 32 | k.v) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

std::uint32_t floatKey(float f) { return f == 0.0f ? 0u : std::bit_cast<std::uint32_t>(f); }

}  // namespace

void KvdExp::SplitVerticesByMapping(Mesh& mesh, MeshObject* object, std::vector<std::uint32_t>& corners) {
  ExportLog& out = Log();
  const int vertexCount = mesh.numVerts;
  object->mapVertices.assign(vertexCount, MapVertex{});
  object->colors.assign(vertexCount, Point3(1, 1, 1));

  // Source vertex of each copy, in the order of addition: copy j is vertex vertexCount + j.
  std::vector<std::int32_t> added;
  // First copy of each (source vertex, u, v); a NaN coordinate equals nothing, so it is not keyed.
  std::unordered_map<CopyKey, std::int32_t, CopyKeyHash> firstCopy;

  if (mesh.numTVerts != 0) {
    // The arrays are walked through locals, which the compiler keeps in registers; a copy added
    // moves the mappings, which are taken again after it.
    const Face* const faces = mesh.faces.data();
    const TVFace* const tvFaces = mesh.tvFace.data();
    const UVVert* const tVerts = mesh.tVerts.data();
    const int faceCount = mesh.numFaces;
    MapVertex* mappings = object->mapVertices.data();
    for (int f = 0; f < faceCount; ++f) {
      for (int k = 0; k < 3; ++k) {
        const int v = static_cast<int>(faces[f].v[k]);
        const int t = static_cast<int>(tvFaces[f].t[k]);
        const UVVert& uvw = tVerts[t];
        MapVertex& mapping = mappings[v];
        if (!mapping.assigned) {
          mapping.uvw = uvw;
          mapping.assigned = true;
          mapping.sourceTexVert = t;
          continue;
        }
        if (mapping.sourceTexVert == t) continue;

        const bool comparable = !std::isnan(uvw.x) && !std::isnan(uvw.y);
        const CopyKey key{v, floatKey(uvw.x), floatKey(uvw.y)};
        if (comparable) {
          auto found = firstCopy.find(key);
          if (found != firstCopy.end()) {
            corners[3 * f + k] = static_cast<std::uint32_t>(vertexCount + found->second);
            continue;
          }
        }
        const std::int32_t copy = static_cast<std::int32_t>(added.size());
        added.push_back(v);
        corners[3 * f + k] = static_cast<std::uint32_t>(vertexCount + copy);
        // mapping may be gone once the array grows; the new entry is pushed last.
        object->mapVertices.push_back(MapVertex{uvw, true, t});
        mappings = object->mapVertices.data();
        if (comparable) firstCopy.emplace(key, copy);
      }
    }
  }

  if (mesh.numCVerts != 0) {
    const VertColor* colors = mesh.vertColArray ? mesh.vertColArray : mesh.vertCol.data();
    const int n = std::min(vertexCount, mesh.numCVerts);
    for (int j = 0; j < n; ++j) object->colors[j] = colors[j];
  }

  // Frame by frame rather than copy by copy: the same arrays in the end, read in memory order.
  object->splitVertices.reserve(added.size());
  object->colors.reserve(object->colors.size() + added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    object->splitVertices.push_back(VertexSplit{added[i], vertexCount + static_cast<std::int32_t>(i)});
    object->colors.push_back(object->colors[added[i]]);
  }
  for (MeshFrame& frame : object->frames) {
    frame.positions.reserve(frame.positions.size() + added.size());
    frame.normals.reserve(frame.normals.size() + added.size());
    for (std::int32_t source : added) {
      frame.positions.push_back(frame.positions[source]);
      frame.normals.push_back(frame.normals[source]);
    }
  }

  if (!added.empty()) out.Print("!!! WARNING: possbility of wrong mapping");  // Kept as printed.
}
