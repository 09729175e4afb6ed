// The scene walk: every node is visited depth first, below skipped nodes too; only visible,
// shown geometry with a triangle form is taken up, tags by their name, bones left to the bone
// capture, and the objects enter the list in the order of the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/export_log.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/support/export_harness.h"

namespace {

using meshtest::AddMesh;

// Names found by one walk: meshes and tags come from the exporter's object list by kind, imported
// comes from the log, so a test can compare what was kept with what was announced.
struct Walked {
  std::vector<std::string> meshes, tags, imported;
};

// Runs the walk alone, from the root node, without writing a file. The names are copied into
// strings before FreeAll, so the result does not depend on the exporter's objects.
Walked Walk(scene::Scene& s) {
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions());
  kvdtest::LogCapture log;
  exporter.WalkNode(s.GetRootNode());
  Walked w;
  // The list is read front to back and its order is kept, so comparing these vectors also checks
  // the order in which the walk took the objects up.
  for (ExportObject* object : exporter.objectList) {
    if (object->kind == KIND_MESH) w.meshes.push_back(object->name);
    if (object->kind == KIND_TAG) w.tags.push_back(object->name);
  }
  const std::string prefix = "Importing object [";
  // A line counts only if it starts with the prefix. The cut also drops the closing bracket:
  // "Importing object [box]" has 22 characters, the prefix 18, so 22 - 18 - 1 = 3 leaves "box".
  for (const std::string& line : log.lines())
    if (line.rfind(prefix, 0) == 0)
      w.imported.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
  exporter.FreeAll();
  return w;
}

TEST(SceneWalk, SkippedNodesAreLeftOutButTheirChildrenAreVisited) {
  scene::Scene s;
  const Mesh box = meshtest::BoxMesh();
  AddMesh(s, "plain", box);
  scene::SceneNode* hidden = AddMesh(s, "hidden", box);
  hidden->hidden = true;
  AddMesh(s, "underHidden", box, hidden);
  // Invisible at time 0, visible from frame 1 on: still left out.
  scene::SceneNode* invisible = AddMesh(s, "invisible", box);
  invisible->visibilityKeys = {{0, 0.0f}, {160, 1.0f}};
  AddMesh(s, "underInvisible", box, invisible);
  scene::SceneNode* target = s.CreateNode("target");
  target->object = s.Create<scene::TargetBase>();
  AddMesh(s, "underTarget", box, target);
  scene::SceneNode* bone = s.CreateNode("bone");
  bone->object = s.Create<scene::BoneBase>();
  AddMesh(s, "underBone", box, bone);
  scene::SceneNode* dummy = s.CreateNode("dummy");
  dummy->object = s.Create<scene::HelperBase>();
  AddMesh(s, "underDummy", box, dummy);
  // These two have no children, so they must simply be absent from both the meshes and the log
  // lines.
  s.CreateNode("shape")->object = s.Create<scene::OtherGeometry>();
  s.CreateNode("camera")->object = s.Create<scene::CameraBase>();

  Walked w = Walk(s);
  const std::vector<std::string> expected = {"plain",       "underHidden", "underInvisible",
                                             "underTarget", "underBone",   "underDummy"};
  EXPECT_EQ(w.meshes, expected);
  EXPECT_EQ(w.imported, expected) << "only nodes that pass every test are logged";
}

// The match is case-sensitive and looks only at the start of the name: "Tag01" and "mytag" stay
// meshes, while "tagged" counts as a tag although more letters follow.
TEST(SceneWalk, NamesBeginningWithTagGoToTagCapture) {
  scene::Scene s;
  const Mesh box = meshtest::BoxMesh();
  for (const char* name : {"tag", "Tag01", "tag01", "mytag", "tagged"}) AddMesh(s, name, box);
  Walked w = Walk(s);
  EXPECT_EQ(w.meshes, (std::vector<std::string>{"Tag01", "mytag"}));
  EXPECT_EQ(w.tags, (std::vector<std::string>{"tag", "tag01", "tagged"}));
  EXPECT_EQ(w.imported, (std::vector<std::string>{"tag", "Tag01", "tag01", "mytag", "tagged"}));
}

// One chain 20000 nodes deep, where each node is the child of the one before. Only n0, n5000,
// n10000 and n15000 carry a mesh; the nodes between have no object and must still be passed
// through to reach the next one.
TEST(SceneWalk, ADeepChainOfNodesIsWalkedInOrder) {
  scene::Scene s;
  const Mesh box = meshtest::BoxMesh();
  scene::SceneNode* parent = nullptr;
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; ++i) {
    parent = s.CreateNode("n" + std::to_string(i), parent);
    if (i % 5000 == 0) {
      auto* object = s.Create<scene::MeshBase>();
      object->mesh = box;
      parent->object = object;
      parent->material = s.Create<scene::StandardMaterial>();
      expected.push_back(parent->name);
    }
  }
  EXPECT_EQ(Walk(s).meshes, expected);
}

}  // namespace
