// "Only selected object" through the command: the walk exports only the selected meshes, children
// of unselected nodes judged on their own, while the bone file and the skin weights' bone numbers
// stay those of the whole scene. The selection is the scene file's or the one --select makes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

// Bones BoneA (number 0) and BoneB (1). PropShield lists its skin's bones the other way round, so
// its weights' numbers are the scene's, not its own list's. PropSword hangs below Hand.
const char* const kScene = R"({"version": 1, "frameRate": 30, "animationRange": [0, 2],
 "materials": [{"name": "Paint", "type": "standard"}],
 "nodes": [
  {"name": "Body", "selected": true, "material": "Paint",
   "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
              "textureVertices": [[0, 0], [1, 0], [0, 1]]},
   "modifiers": [{"type": "skin", "bones": ["BoneA"], "points": [[[0, 1]], [[0, 1]], [[0, 1]]]}]},
  {"name": "BoneA", "object": {"type": "bone"},
   "children": [{"name": "BoneB", "transform": {"position": [10, 0, 0]}, "object": {"type": "bone"}}]},
  {"name": "Hand", "material": "Paint",
   "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
              "textureVertices": [[0, 0], [1, 0], [0, 1]]},
   "children": [
    {"name": "PropSword", "material": "Paint",
     "object": {"type": "mesh", "vertices": [[0, 0, 1], [1, 0, 1], [0, 1, 1]], "faces": [[0, 1, 2]],
                "textureVertices": [[0, 0], [1, 0], [0, 1]]},
     "modifiers": [{"type": "skin", "bones": ["BoneB"], "points": [[[0, 1]], [[0, 1]], [[0, 1]]]}]}]},
  {"name": "PropShield", "material": "Paint",
   "object": {"type": "mesh", "vertices": [[0, 0, 2], [1, 0, 2], [0, 1, 2]], "faces": [[0, 1, 2]],
              "textureVertices": [[0, 0], [1, 0], [0, 1]]},
   "modifiers": [{"type": "skin", "bones": ["BoneB", "BoneA"],
                  "points": [[[0, 1]], [[1, 1]], [[0, 0.5], [1, 0.5]]]}]}
 ]})";

// The outcome of one export, read back into memory. The model and bones are filled only when the
// run ends with status 0, so a test checks the status before it looks at either.
struct Exported {
  kvdtest::ProgramRun run;
  Kvd2Model model;
  Kvd2BoneFile bones;
};

// Writes kScene into a folder of its own, exports it there with the given choices and reads both
// results back before that folder's object goes out of scope.
Exported Export(const std::vector<std::string>& choices) {
  kvdtest::TempDir dir;
  std::ofstream(dir.file("scene.kvscene"), std::ios::binary) << kScene;
  // --skin and --bones go into every run, so a case adds just its selection options and the bone
  // file can be read after each success.
  std::vector<std::string> args = {"export",          "scene.kvscene", "out.kvd",
                                   "--no-log-window", "--skin",        "--bones"};
  args.insert(args.end(), choices.begin(), choices.end());
  Exported e;
  e.run = kvdtest::RunKvdexpIn(dir.path(), args);
  std::string error;
  // A run that fails is not read back, so the test that expects status 1 can use this helper
  // without extra failures.
  if (e.run.status == 0) {
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(ReadKvd2ModelFromPath(dir.file("out.kvd"), &e.model, &error)) << error;
    EXPECT_TRUE(ReadKvd2BoneFileFromPath(dir.file("out.kvdbone"), &e.bones, &error)) << error;
  }
  return e;
}

// As a set, so the tests compare which meshes are there and not their order.
std::set<std::string> MeshNames(const Kvd2Model& model) {
  std::set<std::string> names;
  for (const Kvd2Mesh& mesh : model.meshes) names.insert(mesh.name);
  return names;
}

// The pointer leads into model.meshes and holds only as long as the model does; null when no mesh
// has the name.
const Kvd2Mesh* MeshNamed(const Kvd2Model& model, const std::string& name) {
  for (const Kvd2Mesh& mesh : model.meshes)
    if (name == mesh.name) return &mesh;
  return nullptr;
}

// Every vertex's (bone number, weight) pairs, in the file's order.
std::vector<std::vector<std::pair<int, float>>> Weights(const Kvd2Mesh& mesh) {
  std::vector<std::vector<std::pair<int, float>>> all;
  for (const Kvd2VertexWeights& vertex : mesh.weights) {
    // A vertex without weights still gets its empty list, so the index here stays the vertex's
    // index in the mesh.
    all.emplace_back();
    for (const Kvd2Weight& w : vertex.items) all.back().push_back({w.boneIndex, w.weight});
  }
  return all;
}

struct SelectionCase {
  const char* what;
  std::vector<std::string> choices;
  std::set<std::string> meshes;
};

// Only Body is marked in the scene, so it drops out once --select Prop* is given. PropSword comes
// through although its parent Hand matches no pattern, and the last case selects without
// --only-selected.
const SelectionCase kSelectionCases[] = {
    {"no selection asked", {}, {"Body", "Hand", "PropSword", "PropShield"}},
    {"the file's selection", {"--only-selected"}, {"Body"}},
    {"--select replaces the file's", {"--only-selected", "--select", "Prop*"}, {"PropSword", "PropShield"}},
    {"--select is repeatable", {"--only-selected", "--select", "Hand", "--select", "B?dy"}, {"Body", "Hand"}},
    {"--select asks for the selection", {"--select", "Prop*"}, {"PropSword", "PropShield"}},
};

TEST(SelectionCommand, OnlyTheSelectedMeshesReachTheModelFile) {
  for (const auto& c : kSelectionCases) {
    Exported e = Export(c.choices);
    // ASSERT, since after a failed run the model holds nothing to compare.
    ASSERT_EQ(e.run.status, 0) << c.what << "\n" << e.run.err;
    EXPECT_EQ(MeshNames(e.model), c.meshes) << c.what;
  }
}

// Prop* matches neither bone, yet both must still be exported. PropSword's only bone is entry 0 of
// its own list but number 1 in the scene, so numbering by the selection or by the skin's list
// would show in the weights.
TEST(SelectionCommand, BonesAndWeightsAreThoseOfTheWholeScene) {
  Exported full = Export({});
  Exported props = Export({"--only-selected", "--select", "Prop*"});
  ASSERT_EQ(full.run.status, 0) << full.run.err;
  ASSERT_EQ(props.run.status, 0) << props.run.err;
  EXPECT_EQ(props.model.boneCount, full.model.boneCount);
  // Pins the number itself, as two exports could agree on a wrong count.
  EXPECT_EQ(props.model.boneCount, 2);
  // Compares the encoded bytes, so a difference in whatever the bone file stores fails the test.
  EXPECT_EQ(EncodeKvd2BoneFile(props.bones), EncodeKvd2BoneFile(full.bones));
  for (const char* name : {"PropSword", "PropShield"}) {
    const Kvd2Mesh* fromFull = MeshNamed(full.model, name);
    const Kvd2Mesh* fromProps = MeshNamed(props.model, name);
    ASSERT_TRUE(fromFull && fromProps) << name;
    // Without this, two meshes that both lost their weights would compare equal.
    EXPECT_FALSE(fromProps->weights.empty()) << name;
    EXPECT_EQ(Weights(*fromProps), Weights(*fromFull)) << name;
  }
}

TEST(SelectionCommand, APatternThatMatchesNoNodeIsAnError) {
  // Prop* matches two nodes, so the failure comes from Lamp* alone: each pattern has to match
  // something by itself.
  Exported e = Export({"--only-selected", "--select", "Prop*", "--select", "Lamp*"});
  EXPECT_EQ(e.run.status, 1);
  EXPECT_NE(e.run.err.find("\"Lamp*\""), std::string::npos) << e.run.err;
}

}  // namespace
