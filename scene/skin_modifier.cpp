// The Skin modifier: its weight data behind the host's skin interfaces, and the linear blend
// skinning that moves the skinned node's vertices with its bones.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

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

static_assert(sizeof(SkinModifier::Assignment) == sizeof(int) + sizeof(float), "compared as bytes");

void addScaled(Matrix3& sum, const Matrix3& m, float w) {
  for (int r = 0; r < 4; ++r) sum[r] += m[r] * w;
}

// A point's matrix: its bones' skinning matrices blended by its weights, normalised by their sum;
// false when it has no weight, and the point stays where the mesh has it. Assignments without a
// bone (negative index) or to a bone the skin lacks are skipped.
bool blend(const std::vector<SkinModifier::Assignment>& assignments, const std::vector<Matrix3>& skinning,
           const std::vector<bool>& usable, Matrix3& blended) {
  blended = Matrix3(0);
  float total = 0;
  for (const SkinModifier::Assignment& a : assignments) {
    if (a.bone < 0 || a.bone >= static_cast<int>(skinning.size()) || !usable[a.bone]) continue;
    addScaled(blended, skinning[a.bone], a.weight);
    total += a.weight;
  }
  if (std::fabs(total) < 1e-8f) return false;
  for (int r = 0; r < 4; ++r) blended[r] *= 1.0f / total;
  return true;
}

}  // namespace

// Lists are the same when their bytes are: the same bones with the same weights, bit for bit, so
// that a group's matrix is exactly the one each of its points would blend.
void SkinModifier::groupPoints() {
  auto bytesOf = [this](std::uint32_t p) {
    return std::string_view(reinterpret_cast<const char*>(points[p].data()),
                            points[p].size() * sizeof(Assignment));
  };
  auto hash = [&](std::uint32_t p) { return std::hash<std::string_view>()(bytesOf(p)); };
  auto same = [&](std::uint32_t a, std::uint32_t b) { return bytesOf(a) == bytesOf(b); };
  // Where most points have lists of their own, blending each point as it comes costs less than
  // keeping a matrix for every group: the grouping stops once there are more groups than that.
  const std::size_t most = points.size() / 2;
  std::unordered_map<std::uint32_t, std::uint32_t, decltype(hash), decltype(same)> groups(most + 1, hash,
                                                                                          same);
  std::vector<std::uint32_t> of(points.size()), first;
  for (std::size_t p = 0; p < points.size(); ++p) {
    auto [it, fresh] =
        groups.try_emplace(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(first.size()));
    if (fresh) first.push_back(static_cast<std::uint32_t>(p));
    if (first.size() > most) return;
    of[p] = it->second;
  }
  groupOf = std::move(of);
  groupFirst = std::move(first);
}

// Each bone's skinning matrix takes a point of the bound mesh's object space to world space
// through the bone's move since the bind pose: meshBindTM * Inverse(boneBindTM) * boneTM(t).
// A point's matrices are blended by its weights (normalised by their sum), and the result is
// brought back into the node's object space at t, where the rest of the pipeline works.
void SkinModifier::ModifyMesh(TimeValue t, SceneNode& node, Mesh& mesh) {
  if (&node != skinnedNode) return;
  std::call_once(grouping, [this] { groupPoints(); });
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
  // Normals go by the inverse transpose of the blended matrix.
  if (groupOf.empty()) {
    for (int v = 0; v < count; ++v) {
      Matrix3 blended;
      if (!blend(points[v], skinning, usable, blended)) continue;
      mesh.verts[v] = mesh.verts[v] * blended;
      if (moveNormals) normals[v] = NormalTransform(blended, normals[v]);
    }
  } else {
    std::vector<Matrix3> blends(groupFirst.size());
    std::vector<char> moves(groupFirst.size());
    std::vector<NormalMatrix> turns;
    turns.reserve(moveNormals ? groupFirst.size() : 0);
    for (std::size_t g = 0; g < groupFirst.size(); ++g) {
      moves[g] = blend(points[groupFirst[g]], skinning, usable, blends[g]);
      if (moveNormals) turns.emplace_back(blends[g]);
    }
    for (int v = 0; v < count; ++v) {
      const std::uint32_t g = groupOf[v];
      if (!moves[g]) continue;
      mesh.verts[v] = mesh.verts[v] * blends[g];
      if (moveNormals) normals[v] = turns[g].Apply(normals[v]);
    }
  }
  if (moveNormals && count > 0) mesh.setNormals(std::move(normals));
}

}  // namespace scene
