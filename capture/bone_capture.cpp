// Bone capture: which nodes are bones, their numbers, and the bone set of a run (the hierarchy of
// bones with one matrix a frame of the bone range) that the bone file is written from.
#include <vector>

#include "export/kvd_exp.h"
#include "log/export_log.h"

namespace {

// Scene walks below are iterative so that a long chain of linked nodes cannot exhaust the stack.
// Children are pushed last first so that they come off in the host's child order.
void pushChildren(INode* node, std::vector<INode*>& pending) {
  for (int i = node->NumberOfChildren() - 1; i >= 0; --i) {
    if (INode* child = node->GetChildNode(i)) pending.push_back(child);
  }
}

bool isBipedController(Control* controller) {
  if (!controller) return false;
  const Class_ID id = controller->ClassID();
  // The footprint controller (0x3011) drives a biped's footsteps, not one of its parts.
  return id == Class_ID(BIPSLAVE_CONTROL_CLASS_ID, 0) || id == Class_ID(BIPBODY_CONTROL_CLASS_ID, 0);
}

}  // namespace

bool KvdExp::IsBone(INode* node) {
  if (!node) return false;
  Object* object = node->GetObjectRef();
  if (!object) return false;
  if (object->ClassID() == BONE_OBJ_CLASSID) return true;
  // A bone object may sit below any number of modifiers.
  while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    object = static_cast<IDerivedObject*>(object)->GetObjRef();
    if (object && object->ClassID() == BONE_OBJ_CLASSID) return true;
  }
  return isBipedController(node->GetTMController());
}

int KvdExp::CountBones(INode* node) {
  if (!node) return 0;
  int count = 0;
  std::vector<INode*> pending{node};
  while (!pending.empty()) {
    INode* visited = pending.back();
    pending.pop_back();
    count += IsBone(visited) ? 1 : 0;
    pushChildren(visited, pending);
  }
  return count;
}

// Bone numbers count the bones met in a pre-order walk from the scene root (the root itself not
// visited), so a bone's number is the count of bones before it. The scene does not change during
// a run, so one walk serves every query; a different root node means another scene and a new walk.
const std::unordered_map<INode*, int>& KvdExp::BoneNumbers() {
  INode* root = hostInterface ? hostInterface->GetRootNode() : nullptr;
  if (boneNumbersReady && root == boneNumbersRoot) return boneNumbers;
  boneNumbers.clear();
  boneNumbersRoot = root;
  boneNumbersReady = true;
  if (!root) return boneNumbers;
  int counter = 0;
  std::vector<INode*> pending;
  pushChildren(root, pending);
  while (!pending.empty()) {
    INode* visited = pending.back();
    pending.pop_back();
    if (IsBone(visited)) boneNumbers.emplace(visited, counter++);
    pushChildren(visited, pending);
  }
  return boneNumbers;
}

int KvdExp::GetBoneIndex(INode* node) {
  const auto& numbers = BoneNumbers();
  auto found = numbers.find(node);
  return found == numbers.end() ? -1 : found->second;
}

BoneSetObject* KvdExp::ImportBoneData() {
  INode* root = hostInterface ? hostInterface->GetRootNode() : nullptr;
  const int count = CountBones(root);
  if (count == 0) return nullptr;
  Log().Printf("++ [KvdExp::ImportBoneData] number of bones = %d", count);
  auto* set = new BoneSetObject;
  ImportBoneHierarchy(root, set, nullptr);
  Log().Print("-- [KvdExp::ImportBoneData]");
  return set;
}

// Nodes that are not bones are transparent: their bones hang from the nearest bone above them,
// or become roots. Records are made in the numbering's pre-order, so record k has number k. The
// subtree is walked with a stack of its own, as a recursion would walk it, so that a long chain of
// linked nodes cannot exhaust the call stack.
void KvdExp::ImportBoneHierarchy(INode* node, BoneSetObject* set, BoneRecord* parent) {
  struct Level {
    INode* node;
    BoneRecord* parent;  // stays valid: its siblings grow only after this level is done
    int nextChild;
  };
  std::vector<Level> levels{{node, parent, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.nextChild >= level.node->NumberOfChildren()) {
      levels.pop_back();
      continue;
    }
    INode* child = level.node->GetChildNode(level.nextChild++);
    BoneRecord* below = level.parent;
    if (!child) continue;
    if (IsBone(child)) {
      std::vector<BoneRecord>& siblings = below ? below->children : set->rootBones;
      siblings.emplace_back();
      below = &siblings.back();
      below->index = GetBoneIndex(child);
      below->name = child->GetName();
      SampleBoneMatrices(child, below);
    }
    levels.push_back({child, below, 0});  // level is not used after this
  }
}

// Each frame's matrix carries the bone from its world pose at frame 0 (whatever the bone range)
// to its world pose at that frame, with Y and Z exchanged and without scale. It is not relative to
// the parent bone: the hierarchy is carried by the records alone.
void KvdExp::SampleBoneMatrices(INode* node, BoneRecord* record) {
  Matrix3 restInverse = node->GetNodeTM(0);
  restInverse.Invert();
  const int ticks = GetTicksPerFrame();
  record->frames.clear();
  if (options.boneAnimStart > options.boneAnimEnd) return;
  record->frames.reserve(static_cast<std::size_t>(options.boneAnimEnd) - options.boneAnimStart + 1);
  for (long long frame = options.boneAnimStart; frame <= options.boneAnimEnd; ++frame) {
    // Host product: the rest inverse applies first.
    Matrix3 matrix = restInverse * node->GetNodeTM(static_cast<TimeValue>(frame * ticks));
    SwapMatrixYZ(matrix);
    matrix.NoScale();
    record->frames.push_back({matrix});
  }
}
