// A mesh of the interchange record as a host mesh: its arrays read, turned into the host's axes and
// welded into host topology (scene/vertex_weld.h), with what its morph and Skin modifiers need.
// Pure computation on what the mesh's reader gives: meshes are built side by side on the workers,
// at load or when the scene's mesh supply is asked for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mesh.h"
#include "scene/interchange/host_axes.h"
#include "scene/interchange/interchange_scene.h"
#include "scene/vertex_weld.h"

namespace scene::interchange {

struct HostMesh {
  bool built = false;  // false: the mesh has no face, and no host mesh
  Mesh mesh;
  VertexWeights hostWeights;                // by host vertex, when the mesh is skinned
  std::vector<std::uint32_t> fileVertices;  // the file vertex of each host vertex, when it has targets
  // Each morph target's places and normals (empty when it leaves them) by file vertex, host axes.
  std::vector<std::vector<Point3>> shapePositions, shapeNormals;
  std::vector<SourceShape> shapes;  // naming the arrays above
};

// Reads and welds a mesh; false with error set when its reader refuses.
bool BuildHostMesh(const FileMesh& mesh, const Basis& basis, HostMesh& out, std::string* error);

// The mesh alone, for the scene's supply: its reader cannot fail there.
void BuildSuppliedMesh(const FileMesh& mesh, const Basis& basis, Mesh& out);

}  // namespace scene::interchange
