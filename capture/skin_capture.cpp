// Skin capture: the weights the host's Skin modifier gives a captured mesh's vertices, kept per
// influencing node, and passed on to the copies that vertex splitting made of each vertex.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "export/kvd_exp.h"
#include "log/export_log.h"

namespace {

// The copies vertex splitting made of each source vertex, in the order they were made: one pass
// over the split list instead of a scan of it for every weight.
struct SplitCopies {
  std::vector<std::size_t> start;  // copies of vertex v are newVertex[start[v] .. start[v + 1])
  std::vector<std::int32_t> newVertex;

  explicit SplitCopies(const std::vector<VertexSplit>& splits) {
    std::size_t sources = 0;
    for (const VertexSplit& s : splits) {
      if (s.sourceVertex >= 0) sources = std::max(sources, static_cast<std::size_t>(s.sourceVertex) + 1);
    }
    start.assign(sources + 1, 0);
    for (const VertexSplit& s : splits) {
      if (s.sourceVertex >= 0) ++start[static_cast<std::size_t>(s.sourceVertex) + 1];
    }
    for (std::size_t v = 0; v < sources; ++v) start[v + 1] += start[v];
    newVertex.resize(start[sources]);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (const VertexSplit& s : splits) {
      if (s.sourceVertex >= 0) newVertex[next[static_cast<std::size_t>(s.sourceVertex)]++] = s.newVertex;
    }
  }

  template <typename Visit>
  void forEach(int vertex, Visit visit) const {
    if (vertex < 0 || static_cast<std::size_t>(vertex) + 1 >= start.size()) return;
    for (std::size_t i = start[vertex]; i < start[vertex + 1]; ++i) visit(newVertex[i]);
  }
};

// Influencing nodes that are not bones come after every bone, in the order they are first met.
constexpr std::int64_t kNonBoneOrder = std::int64_t{1} << 40;

}  // namespace

Modifier* KvdExp::FindModifier(INode* node, Class_ID classId) {
  Object* object = node ? node->GetObjectRef() : nullptr;
  while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    auto* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); ++i) {
      Modifier* modifier = derived->GetModifier(i);
      if (!modifier) continue;
      Log().Printf("[KvdExp::FindModifier] Find Modifier %s", modifier->GetName());
      if (modifier->ClassID() == classId) return modifier;
    }
    object = derived->GetObjRef();
  }
  return nullptr;
}

SkinObject* KvdExp::ImportSkin(INode* node, MeshObject* mesh) {
  if (!mesh) return nullptr;
  // The mesh owns its skin; a stale one from an earlier capture must not leak.
  delete mesh->skin;
  mesh->skin = nullptr;
  if (!options.exportSkin) return nullptr;

  Modifier* modifier = FindModifier(node, SKIN_CLASSID);
  if (!modifier) return nullptr;
  auto* skin = static_cast<ISkin*>(modifier->GetInterface(I_SKIN));
  if (!skin) return nullptr;
  ISkinContextData* data = skin->GetContextInterface(node);
  if (!data) {
    modifier->ReleaseInterface(I_SKIN, skin);
    return nullptr;
  }

  auto* object = new SkinObject;
  const SplitCopies copies(mesh->splitVertices);
  std::unordered_map<INode*, SkinBoneWeights*> entries;
  std::int64_t nonBones = 0;
  auto entryFor = [&](INode* boneNode) -> SkinBoneWeights& {
    auto cached = entries.find(boneNode);
    if (cached != entries.end()) return *cached->second;
    const int boneIndex = GetBoneIndex(boneNode);
    const std::int64_t order = boneIndex >= 0 ? boneIndex : kNonBoneOrder + nonBones++;
    SkinBoneWeights& entry = object->influences[SkinInfluenceKey{order, boneNode}];
    entry.boneIndex = boneIndex;
    entries.emplace(boneNode, &entry);
    return entry;
  };

  const int points = data->GetNumPoints();
  for (int v = 0; v < points; ++v) {
    const int assigned = data->GetNumAssignedBones(v);
    for (int j = 0; j < assigned; ++j) {
      const int skinBone = data->GetAssignedBone(v, j);
      if (skinBone < 0) continue;
      // An index past the modifier's bone list names no node: there is nothing to weigh to.
      INode* boneNode = skin->GetBone(skinBone);
      if (!boneNode) continue;
      const float w = data->GetBoneWeight(v, j);
      SkinBoneWeights& entry = entryFor(boneNode);
      // Copies first, then the vertex itself.
      copies.forEach(v, [&](std::int32_t copy) { entry.weights.push_back({copy, w}); });
      entry.weights.push_back({v, w});
      // A full weight ends the point's list, whatever the host lists after it.
      if (w == 1.0f) break;
    }
  }

  modifier->ReleaseInterface(I_SKIN, skin);
  mesh->skin = object;
  return object;
}
