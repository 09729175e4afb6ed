// The skin weights of one mesh, keyed by bone node. Owned by its MeshObject.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "capture/export_object.h"

class INode;

struct SkinWeight {
  std::int32_t vertex = 0;
  float weight = 0;
};

struct SkinBoneWeights {
  std::vector<SkinWeight> weights;
  std::int32_t boneIndex = -1;
};

// Orders bone nodes for a run. The map is ordered by this key so that the influences of a vertex
// come out in the same order every run for the same scene (the bone's pre-order position in the
// scene, nodes that are not bones after the bones by first meeting).
struct SkinInfluenceKey {
  std::int64_t order = 0;
  INode* node = nullptr;
  bool operator<(const SkinInfluenceKey& o) const { return order < o.order; }
};

class SkinObject : public ExportObject {
 public:
  SkinObject() { kind = KIND_SKIN; }

  std::map<SkinInfluenceKey, SkinBoneWeights> influences;
};
