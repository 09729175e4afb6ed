// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

bool KvdExp::IsBone(INode*) { return false; }
int KvdExp::CountBones(INode*) { return 0; }
int KvdExp::GetBoneIndex(INode*) { return -1; }
BoneSetObject* KvdExp::ImportBoneData() { return nullptr; }
void KvdExp::ImportBoneHierarchy(INode*, BoneSetObject*, BoneRecord*) {}
void KvdExp::SampleBoneMatrices(INode*, BoneRecord*) {}
const std::unordered_map<INode*, int>& KvdExp::BoneNumbers() { return boneNumbers; }
