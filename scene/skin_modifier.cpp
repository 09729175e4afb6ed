// The Skin modifier: its weight data behind the host's skin interfaces, and the linear blend
// skinning that moves the skinned node's vertices with its bones.
#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace scene {

void* SkinModifier::GetInterface(ULONG id) {
  if (id != I_SKIN) return SceneModifier::GetInterface(id);
  ++interfaceRefs;
  return static_cast<ISkin*>(this);
}

void SkinModifier::ReleaseInterface(ULONG id, void* i) {
  if (id != I_SKIN) return SceneModifier::ReleaseInterface(id, i);
  if (i == static_cast<ISkin*>(this) && interfaceRefs > 0) --interfaceRefs;
}

INode* SkinModifier::GetBone(int idx) {
  if (idx < 0 || idx >= static_cast<int>(bones.size())) return nullptr;
  return bones[idx];
}

ISkinContextData* SkinModifier::GetContextInterface(INode* node) {
  if (!node || node != skinnedNode) return nullptr;
  return this;
}

// 0 when the transform was given, 1 for a node that is neither a bone of this skin nor (with
// isObject) its skinned node. A bone without a recorded bind pose is bound where it stands at 0.
int SkinModifier::GetBoneInitTM(INode* node, Matrix3& tm, bool isObject) {
  if (!node) return 1;
  if (isObject) {
    if (node != skinnedNode) return 1;
    tm = meshBindTM;
    return 0;
  }
  for (std::size_t i = 0; i < bones.size(); ++i)
    if (bones[i] == node) {
      tm = i < boneBindTMs.size() ? boneBindTMs[i] : bones[i]->GetNodeTM(0);
      return 0;
    }
  return 1;
}

int SkinModifier::GetNumAssignedBones(int pointIdx) {
  if (pointIdx < 0 || pointIdx >= static_cast<int>(points.size())) return 0;
  return static_cast<int>(points[pointIdx].size());
}

int SkinModifier::GetAssignedBone(int pointIdx, int boneIdx) {
  if (boneIdx < 0 || boneIdx >= GetNumAssignedBones(pointIdx)) return -1;
  return points[pointIdx][boneIdx].bone;
}

float SkinModifier::GetBoneWeight(int pointIdx, int boneIdx) {
  if (boneIdx < 0 || boneIdx >= GetNumAssignedBones(pointIdx)) return 0;
  return points[pointIdx][boneIdx].weight;
}

namespace {

void addScaled(Matrix3& sum, const Matrix3& m, float w) {
  for (int r = 0; r < 4; ++r) sum[r] += m[r] * w;
}

}  // namespace

// Each bone's skinning matrix takes a point of the bound mesh's object space to world space
// through the bone's move since the bind pose: meshBindTM * Inverse(boneBindTM) * boneTM(t).
// A point's matrices are blended by its weights (normalised by their sum), and the result is
// brought back into the node's object space at t, where the rest of the pipeline works.
void SkinModifier::ModifyMesh(TimeValue t, SceneNode& node, Mesh& mesh) {
  if (&node != skinnedNode) return;
  // Blending is linear, so the way back into object space can be folded into each bone's matrix.
  Matrix3 toObject = Inverse(node.GetObjectTM(t));
  std::vector<Matrix3> skinning(bones.size(), Matrix3(0));
  std::vector<bool> usable(bones.size(), false);
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (!bones[i]) continue;
    Matrix3 bind = i < boneBindTMs.size() ? boneBindTMs[i] : bones[i]->GetNodeTM(0);
    skinning[i] = meshBindTM * Inverse(bind) * bones[i]->GetNodeTM(t) * toObject;
    usable[i] = true;
  }

  int count = std::min({static_cast<int>(points.size()), mesh.numVerts, static_cast<int>(mesh.verts.size())});
  std::vector<Point3> normals = mesh.getAuthoredNormals();
  bool moveNormals = static_cast<int>(normals.size()) >= count;
  for (int v = 0; v < count; ++v) {
    Matrix3 blended(0);
    float total = 0;
    for (const Assignment& a : points[v]) {
      // Assignments without a bone (negative index) or to a bone the skin lacks are skipped.
      if (a.bone < 0 || a.bone >= static_cast<int>(bones.size()) || !usable[a.bone]) continue;
      addScaled(blended, skinning[a.bone], a.weight);
      total += a.weight;
    }
    if (std::fabs(total) < 1e-8f) continue;  // no weight: the point stays where the mesh has it
    for (int r = 0; r < 4; ++r) blended[r] *= 1.0f / total;
    mesh.verts[v] = mesh.verts[v] * blended;
    if (moveNormals) normals[v] = NormalTransform(blended, normals[v]);  // by the inverse transpose
  }
  if (moveNormals && count > 0) mesh.setNormals(std::move(normals));
}

}  // namespace scene
