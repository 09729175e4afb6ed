// The morph modifier: target shapes blended into the mesh below it by weights keyed over time.
#include <algorithm>

#include "scene/key_sampling.h"
#include "scene/scene.h"

namespace scene {

float MorphModifier::WeightAt(std::size_t target, TimeValue t) const {
  if (target >= targets.size()) return 0;
  const Target& shape = targets[target];
  return SampleKeys(shape.weightKeys, t, shape.weight, LerpFloat);
}

void MorphModifier::ModifyMesh(TimeValue t, SceneNode& node, Mesh& mesh) {
  (void)node;
  const int vertexCount = std::min(mesh.numVerts, static_cast<int>(mesh.verts.size()));
  // Authored normals are blended only when some target moves them; built normals follow the
  // blended faces anyway.
  const bool normalTargets = std::any_of(targets.begin(), targets.end(),
                                         [](const Target& shape) { return !shape.normalOffsets.empty(); });
  std::vector<Point3> normals;
  if (normalTargets) normals = mesh.getAuthoredNormals();
  bool blendNormals = false;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const float w = WeightAt(k, t);
    if (w == 0) continue;
    const Target& shape = targets[k];
    // A target may describe fewer vertices than the mesh has; the others keep their place.
    const int count = std::min(vertexCount, static_cast<int>(shape.offsets.size()));
    for (int v = 0; v < count; ++v) mesh.verts[v] += shape.offsets[v] * w;
    if (normals.empty()) continue;
    const int normalCount =
        std::min(static_cast<int>(normals.size()), static_cast<int>(shape.normalOffsets.size()));
    for (int v = 0; v < normalCount; ++v) normals[v] += shape.normalOffsets[v] * w;
    blendNormals = blendNormals || normalCount > 0;
  }
  if (!blendNormals) return;
  for (Point3& n : normals) n = n.Normalize();
  mesh.setNormals(std::move(normals));
}

}  // namespace scene
