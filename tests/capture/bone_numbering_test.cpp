// Which nodes are bones, how many a subtree holds, and the numbers they get.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/capture/bone_test_scene.h"
#include "tests/support/export_harness.h"

using bonetest::AddBone;
using bonetest::AddControlled;
using bonetest::AddDummy;

namespace {

// Pins down which nodes count as bones and which numbers they get. The first test puts scenes of a
// single node through IsBone, CountBones and GetBoneIndex, whose answers must agree. The second
// builds a large mixed tree and compares the exporter's number for every node with
// ReferenceBoneIndex, a plain walk that keeps nothing between queries. The last gives one exporter
// two scenes in turn, so numbers from the first must not outlive the change.
struct BoneTestCase {
  const char* what;
  std::function<scene::SceneNode*(scene::Scene&)> build;
  bool bone;
};

// Wraps an object in a derived object with one modifier and returns the wrapper. The object below
// may itself be such a wrapper, so nested calls build a deeper stack.
scene::DerivedObject* Stack(scene::Scene& s, Object* below, const char* modifierName) {
  auto* modifier = s.Create<scene::GenericModifier>();
  modifier->name = modifierName;
  auto* derived = s.Create<scene::DerivedObject>();
  derived->modifiers.push_back(modifier);
  derived->objRef = below;
  return derived;
}

const BoneTestCase kBoneTestCases[] = {
    {"bone object", [](scene::Scene& s) { return AddBone(s, "b"); }, true},
    {"bone object below a modifier",
     [](scene::Scene& s) {
       scene::SceneNode* n = s.CreateNode("b");
       n->object = Stack(s, s.Create<scene::BoneBase>(), "Bend");
       return n;
     },
     true},
    {"bone object below two stacks",
     [](scene::Scene& s) {
       scene::SceneNode* n = s.CreateNode("b");
       // The outer objRef leads to another derived object, so looking one level down does not
       // reach the bone.
       n->object = Stack(s, Stack(s, s.Create<scene::BoneBase>(), "Bend"), "Twist");
       return n;
     },
     true},
    {"mesh below a modifier",
     [](scene::Scene& s) {
       scene::SceneNode* n = s.CreateNode("m");
       n->object = Stack(s, s.Create<scene::MeshBase>(), "Bend");
       return n;
     },
     false},
    {"biped part", [](scene::Scene& s) { return AddControlled(s, "Bip01 Spine", BIPSLAVE_CONTROL_CLASS_ID); },
     true},
    {"biped root", [](scene::Scene& s) { return AddControlled(s, "Bip01", BIPBODY_CONTROL_CLASS_ID); }, true},
    {"biped footsteps",
     [](scene::Scene& s) { return AddControlled(s, "Bip01 Footsteps", FOOTPRINT_CLASS_ID); }, false},
    {"biped controller without an object",
     [](scene::Scene& s) {
       scene::SceneNode* n = s.CreateNode("empty");
       // The controller has a biped class but the node has no object, and the class alone must not
       // make it a bone.
       s.ControllerOf(n)->classId = Class_ID(BIPSLAVE_CONTROL_CLASS_ID, 0);
       return n;
     },
     false},
    {"dummy", [](scene::Scene& s) { return AddDummy(s, "d"); }, false},
    {"plain mesh",
     [](scene::Scene& s) {
       scene::SceneNode* n = s.CreateNode("m");
       n->object = s.Create<scene::MeshBase>();
       return n;
     },
     false},
};

TEST(BoneTest, TellsBonesByObjectModifierStackAndBipedController) {
  for (const auto& c : kBoneTestCases) {
    scene::Scene s;
    scene::SceneNode* node = c.build(s);
    KvdExp exporter;
    kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions());
    EXPECT_EQ(exporter.IsBone(node), c.bone) << c.what;
    // The scene holds a single node below the root, so the whole count is 1 or 0, and a bone found
    // there must have the number 0.
    EXPECT_EQ(exporter.CountBones(s.GetRootNode()), c.bone ? 1 : 0) << c.what;
    EXPECT_EQ(exporter.GetBoneIndex(node), c.bone ? 0 : -1) << c.what;
  }
}

// The numbering as a fresh pre-order walk from the root for every query, the root not visited.
int ReferenceBoneIndex(KvdExp& exporter, INode* root, INode* sought) {
  int counter = 0;
  int found = -1;
  std::function<void(INode*)> visit = [&](INode* node) {
    // The test on found is in the loop condition so that the outer levels stop too once a deeper
    // call has found the node.
    for (int i = 0; i < node->NumberOfChildren() && found < 0; ++i) {
      INode* child = node->GetChildNode(i);
      if (exporter.IsBone(child)) {
        if (child == sought) {
          found = counter;
          return;
        }
        // A bone takes its number before its children are visited, which makes the order
        // pre-order. Non-bones leave the counter alone.
        ++counter;
      }
      // Non-bones are entered as well, since bones may lie below them.
      visit(child);
    }
  };
  visit(root);
  // Still -1 when the sought node is not a bone or is not below this root.
  return found;
}

// A deterministic tangle of bones, dummies, biped parts and meshes, bones below non-bones and
// non-bones below bones, several hierarchies side by side.
void BuildMixedScene(scene::Scene& s, int nodeCount) {
  // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
  // instead of a distribution, so the same tree is built with any standard library.
  std::mt19937 random(1234);
  // The root is in the list from the start, so the first node hangs from it and later ones can
  // too, which gives several hierarchies.
  std::vector<scene::SceneNode*> placed{s.Root()};
  for (int i = 0; i < nodeCount; ++i) {
    scene::SceneNode* parent = placed[random() % placed.size()];
    std::string name = "n" + std::to_string(i);
    // Three of the five outcomes are bones: 0 and 1 by their object, 3 by its biped controller. A
    // dummy and a footprint node make up the rest.
    switch (random() % 5) {
      case 0:
      case 1:
        placed.push_back(AddBone(s, name, parent));
        break;
      case 2:
        placed.push_back(AddDummy(s, name, parent));
        break;
      case 3:
        placed.push_back(AddControlled(s, name, BIPSLAVE_CONTROL_CLASS_ID, parent));
        break;
      default:
        placed.push_back(AddControlled(s, name, FOOTPRINT_CLASS_ID, parent));
        break;
    }
  }
}

TEST(BoneNumbering, EqualsAFreshPreOrderWalkForEveryNode) {
  scene::Scene s;
  BuildMixedScene(s, 300);
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions());

  int bones = 0;
  for (scene::SceneNode* node : s.AllNodes()) {
    const int expected = node == s.Root() ? -1 : ReferenceBoneIndex(exporter, s.GetRootNode(), node);
    EXPECT_EQ(exporter.GetBoneIndex(node), expected) << node->name;
    bones += exporter.IsBone(node) ? 1 : 0;
  }
  // Around 180 of the 300 nodes should be bones; the bound makes sure the comparison above had
  // plenty of numbers to check.
  EXPECT_GT(bones, 100);
  EXPECT_EQ(exporter.CountBones(s.GetRootNode()), bones);

  scene::Scene other;
  scene::SceneNode* stranger = AddBone(other, "stranger");
  EXPECT_EQ(exporter.GetBoneIndex(stranger), -1) << "a bone of another scene";
}

TEST(BoneNumbering, FollowsTheSceneTheExporterIsGiven) {
  scene::Scene first;
  scene::SceneNode* a = AddBone(first, "a");
  scene::SceneNode* b = AddBone(first, "b");
  scene::Scene second;
  AddBone(second, "x");
  AddBone(second, "y");
  scene::SceneNode* z = AddBone(second, "z");

  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, first, kvdtest::DefaultOptions());
  EXPECT_EQ(exporter.GetBoneIndex(a), 0);
  EXPECT_EQ(exporter.GetBoneIndex(b), 1);
  // The same exporter is prepared again without FreeAll in between. Node b had number 1 in the
  // first scene and must now give -1, while z is counted after x and y.
  kvdtest::PrepareExporter(exporter, second, kvdtest::DefaultOptions());
  EXPECT_EQ(exporter.GetBoneIndex(z), 2);
  EXPECT_EQ(exporter.GetBoneIndex(b), -1);
  exporter.FreeAll();
  EXPECT_EQ(exporter.GetBoneIndex(z), 2) << "numbering made again after the run's objects were freed";
}

}  // namespace
