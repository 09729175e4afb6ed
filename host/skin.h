// The Skin modifier's interface (asked for with I_SKIN) and its per-node weight data.
#pragma once

#include "host/scene_interfaces.h"

class ISkinContextData {
 public:
  virtual ~ISkinContextData() = default;
  virtual int GetNumPoints() = 0;
  virtual int GetNumAssignedBones(int pointIdx) = 0;
  // Index into the skin's bone list, or negative for an assignment without a bone.
  virtual int GetAssignedBone(int pointIdx, int boneIdx) = 0;
  virtual float GetBoneWeight(int pointIdx, int boneIdx) = 0;
};

class ISkin {
 public:
  virtual ~ISkin() = default;
  virtual int GetNumBones() = 0;
  virtual INode* GetBone(int idx) = 0;
  // The weights the modifier keeps for one of the nodes it is applied to; null for another node.
  virtual ISkinContextData* GetContextInterface(INode* node) = 0;
  // World transform of a bone, or of the skinned node when isObject, at the bind pose.
  virtual int GetBoneInitTM(INode* node, Matrix3& tm, bool isObject = false) = 0;
};
