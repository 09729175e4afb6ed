// The bone hierarchy as the bone file carries it: records in numbering order, each naming its
// nearest bone ancestor, whatever non-bone nodes lie between.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log/export_log.h"
#include "tests/capture/bone_test_scene.h"
#include "tests/support/export_harness.h"

using bonetest::AddBone;
using bonetest::AddControlled;
using bonetest::AddDummy;

namespace {

// Builds small scenes, exports their bones and checks the records for name, index and parent. A
// table pairs a scene builder with the records expected from it, and the first test takes every
// row through a whole export, checking the frame count and the log lines as well. Two later tests
// call ImportBoneData on a prepared exporter to look at the captured set itself, and one exports a
// very deep chain to a file.
struct ExpectedBone {
  std::string name;
  int index;
  int parent;
};

// The order of bones matters: entry k is compared with record k of the file. A parent is an index
// into the same list, or -1 when no bone stands above.
struct HierarchyCase {
  const char* what;
  std::function<void(scene::Scene&)> build;
  std::vector<ExpectedBone> bones;
};

const HierarchyCase kHierarchyCases[] = {
    {"one hierarchy",
     [](scene::Scene& s) {
       scene::SceneNode* root = AddBone(s, "root");
       // The inner AddBone runs first because its result is the parent of A1. A's subtree is
       // numbered before its sibling, so A1 gets 2 and B gets 3.
       AddBone(s, "A1", AddBone(s, "A", root));
       AddBone(s, "B", root);
     },
     {{"root", 0, -1}, {"A", 1, 0}, {"A1", 2, 1}, {"B", 3, 0}}},
    {"two hierarchies",
     [](scene::Scene& s) {
       AddBone(s, "a", AddBone(s, "r1"));
       // Numbers run on across hierarchies: r1 and a take 0 and 1, so r2 starts at 2 and b names 2
       // as its parent.
       AddBone(s, "c", AddBone(s, "b", AddBone(s, "r2")));
     },
     {{"r1", 0, -1}, {"a", 1, 0}, {"r2", 2, -1}, {"b", 3, 2}, {"c", 4, 3}}},
    {"bones below dummies",
     [](scene::Scene& s) {
       scene::SceneNode* upper = AddBone(s, "upper");
       // The chain is upper, d1, d2, lower. Both dummies are passed over, so lower names 0; loose
       // has a dummy above it but no bone, hence -1.
       AddBone(s, "lower", AddDummy(s, "d2", AddDummy(s, "d1", upper)));
       AddBone(s, "loose", AddDummy(s, "d3"));
     },
     {{"upper", 0, -1}, {"lower", 1, 0}, {"loose", 2, -1}}},
    {"bone object under a modifier stack",
     [](scene::Scene& s) {
       scene::SceneNode* arm = AddBone(s, "arm");
       auto* modifier = s.Create<scene::GenericModifier>();
       modifier->name = "Bend";
       auto* stack = s.Create<scene::DerivedObject>();
       stack->modifiers.push_back(modifier);
       // The node will hold the derived object, so the bone object is reached by following objRef
       // down through the stack.
       stack->objRef = s.Create<scene::BoneBase>();
       scene::SceneNode* hand = s.CreateNode("hand", arm);
       hand->object = stack;
     },
     {{"arm", 0, -1}, {"hand", 1, 0}}},
    {"biped",
     [](scene::Scene& s) {
       scene::SceneNode* body = AddControlled(s, "Bip01", BIPBODY_CONTROL_CLASS_ID);
       // Footsteps hangs below the body but is no bone. It gets no record and uses up no number,
       // so the spine, added after it, is still 1.
       AddControlled(s, "Bip01 Footsteps", FOOTPRINT_CLASS_ID, body);
       AddControlled(s, "Bip01 Head", BIPSLAVE_CONTROL_CLASS_ID,
                     AddControlled(s, "Bip01 Spine", BIPSLAVE_CONTROL_CLASS_ID, body));
     },
     {{"Bip01", 0, -1}, {"Bip01 Spine", 1, 0}, {"Bip01 Head", 2, 1}}},
};

TEST(BoneHierarchy, RecordsFollowTheNumberingAndNameTheNearestBoneAncestor) {
  for (const auto& c : kHierarchyCases) {
    scene::Scene s;
    c.build(s);
    // A dummy at the top level of every scene; counting it as a bone would break the record count
    // below.
    AddDummy(s, "unrelated");
    kvdtest::TempDir dir;
    kvdtest::LogCapture log;
    ExportOptions options = kvdtest::DefaultOptions(0, 2);
    options.exportBones = 1;
    options.exportObjects = 0;
    kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("scene.kvd"));

    ASSERT_TRUE(run.boneWritten) << c.what << ": " << run.boneError;
    // This must stop the test on a mismatch, since the loop indexes the records by the expected
    // count.
    ASSERT_EQ(run.bones.boneCount, static_cast<int>(c.bones.size())) << c.what;
    // Both ends of the range count: 0 to 2 is three frames, and so three matrices per bone.
    EXPECT_EQ(run.bones.frameCount, 3) << c.what;
    for (std::size_t k = 0; k < c.bones.size(); ++k) {
      const Kvd2BoneRecord& record = run.bones.bones[k];
      EXPECT_EQ(record.name, c.bones[k].name) << c.what;
      EXPECT_EQ(record.index, c.bones[k].index) << c.what << " " << c.bones[k].name;
      EXPECT_EQ(record.parentIndex, c.bones[k].parent) << c.what << " " << c.bones[k].name;
      EXPECT_EQ(record.matrices.size(), 3u) << c.what;
    }
    const std::string count =
        "++ [KvdExp::ImportBoneData] number of bones = " + std::to_string(c.bones.size());
    EXPECT_GE(log.indexOf(count), 0) << c.what << "\n" << log.joined();
    // The closing line has to come later in the log than the line with the count.
    EXPECT_GT(log.indexOf("-- [KvdExp::ImportBoneData]"), log.indexOf(count)) << c.what;
    EXPECT_TRUE(run.hostErrors.empty()) << c.what;
  }
}

TEST(BoneHierarchy, CaptureKeepsWholeNamesAndEveryBoneOnce) {
  scene::Scene s;
  // Seventy characters must come through capture uncut. The test reads the set directly, so the
  // name is checked before any file record is made from it.
  const std::string longName(70, 'n');
  scene::SceneNode* top = AddBone(s, longName);
  AddBone(s, "child", AddDummy(s, "between", top));
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions(4, 4));
  BoneSetObject* set = exporter.ImportBoneData();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->kind, KIND_BONES);
  EXPECT_TRUE(set->name.empty());
  ASSERT_EQ(set->rootBones.size(), 1u);
  EXPECT_EQ(set->rootBones[0].name, longName);
  ASSERT_EQ(set->rootBones[0].children.size(), 1u);
  EXPECT_EQ(set->rootBones[0].children[0].name, "child");
  EXPECT_EQ(set->rootBones[0].children[0].index, 1);
  EXPECT_EQ(set->rootBones[0].frames.size(), 1u) << "a one-frame range";
  // The set is deleted by the test itself, as nothing here calls FreeAll.
  delete set;
}

TEST(BoneHierarchy, LongChainsOfLinkedNodesAreWalkedWhole) {
  scene::Scene s;
  scene::SceneNode* link = AddBone(s, "top");
  // These nodes are given no object and so are not bones, which leaves bottom with index 1 and
  // parent 0. A walk that used a call frame for each level would need 100000 of them to reach it.
  for (int i = 0; i < 100000; ++i) link = s.CreateNode("link", link);
  AddBone(s, "bottom", link);
  kvdtest::TempDir dir;
  ExportOptions options = kvdtest::DefaultOptions(0, 0);
  options.exportBones = 1;
  options.exportObjects = 0;
  kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("chain.kvd"));
  ASSERT_TRUE(run.boneWritten) << run.boneError;
  ASSERT_EQ(run.bones.boneCount, 2);
  EXPECT_EQ(std::string(run.bones.bones[1].name), "bottom");
  EXPECT_EQ(run.bones.bones[1].parentIndex, 0);
}

TEST(BoneHierarchy, SceneWithoutBonesGivesNoSetAndNoLine) {
  scene::Scene s;
  // The node starts as a bone, then its object is replaced by a helper, so neither it nor the
  // dummy above it counts.
  AddBone(s, "not quite", AddDummy(s, "d"))->object = s.Create<scene::HelperBase>();
  AddControlled(s, "steps", FOOTPRINT_CLASS_ID);
  kvdtest::LogCapture log;
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions());
  EXPECT_EQ(exporter.ImportBoneData(), nullptr);
  // With no bones even the opening line is left out, so a null result leaves no trace of the
  // import in the log.
  EXPECT_EQ(log.count("ImportBoneData"), 0) << log.joined();
}

}  // namespace
