// Tag points: which nodes become tags, the point a tag keeps each frame (its mesh's centre carried
// by the node into the scene root's space, Y and Z exchanged), its properties, and the tag sections of
// the model file read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "format/kvd2_model.h"
#include "log/export_log.h"
#include "tests/capture/bone_test_scene.h"
#include "tests/capture/material_test_scene.h"
#include "tests/support/export_harness.h"

using materialtest::Cube;
using materialtest::FixedText;

namespace {

// Length of one frame in scene ticks at the rate of 30 that TagScene sets, so a key at kTicks
// falls on frame 1. If the rate changed without this constant, the second position key of the
// point cases would miss the frame it is checked at.
constexpr int kTicks = 160;

// Each test, or each case of a looping test, builds a fresh one, so no node or written file
// carries over into the next export.
struct TagScene {
  kvdtest::TempDir dir;
  scene::Scene s;
  TagScene() { s.SetFrameRate(30); }

  // Sets no material. A tag needs none, but a node that should come out as a mesh must be given
  // one by the caller, or it is left out of the file.
  scene::SceneNode* Node(const std::string& name, scene::MeshBase* mesh, scene::SceneNode* parent = nullptr) {
    scene::SceneNode* node = s.CreateNode(name, parent);
    node->object = mesh;
    return node;
  }
  kvdtest::ExportRun Export(const ExportOptions& options) {
    return kvdtest::RunExport(s, options, dir.file("model.kvd"));
  }
};

// Positions lie flat, three floats a frame, so frame 1 starts at index 3. The caller must have
// checked the size first.
Point3 PositionAt(const Kvd2Tag& tag, int frame) {
  return {tag.positions[frame * 3], tag.positions[frame * 3 + 1], tag.positions[frame * 3 + 2]};
}

TEST(TagCapture, NodesWhoseNamesBeginWithLowerCaseTagAreTagsAndTheRestMeshes) {
  TagScene t;
  auto* plain = t.s.Create<scene::StandardMaterial>();
  // The match is on the first three letters and on case: "tagged" counts although nothing
  // separates the prefix, "Tag01" fails by its capital and "mytag" by its position. All five nodes
  // get a material, so a missing one cannot be the reason a name is absent from the meshes.
  for (const char* name : {"tag", "Tag01", "tag01", "mytag", "tagged"}) {
    scene::SceneNode* node = t.Node(name, Cube(t.s));
    node->material = plain;
  }
  kvdtest::LogCapture log;
  const kvdtest::ExportRun run = t.Export(kvdtest::DefaultOptions());
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  std::vector<std::string> tags, meshes;
  for (const Kvd2Tag& tag : run.model.tags) tags.push_back(FixedText(tag.name));
  for (const Kvd2Mesh& mesh : run.model.meshes) meshes.push_back(FixedText(mesh.name));
  EXPECT_EQ(tags, (std::vector<std::string>{"tag", "tag01", "tagged"}));
  EXPECT_EQ(meshes, (std::vector<std::string>{"Tag01", "mytag"}));
  EXPECT_EQ(log.count("  + Importing Tag Object"), 3);
  EXPECT_EQ(log.count("  + Importing material"), 2);  // tags take no material
}

struct PointCase {
  const char* what;
  Point3 meshCentre;      // object space
  Point3 position[2];     // the node's position at frames 0 and 1
  Point3 offset;          // object offset
  Point3 parentPosition;  // a parent node there when not zero
  Point3 expected[2];     // the file's points, Y and Z exchanged
};

// The third case traced: centre (2, 0, 0) plus node position (1, 2, 3) is (3, 2, 3), written as
// (3, 3, 2); at frame 1 the node is at height 5, giving (3, 5, 2). In the fourth, the offset (0,
// 0, 2) is added to (1, 0, 0), giving (1, 0, 2) and in the file (1, 2, 0).
const PointCase kPointCases[] = {
    {"unit cube on its pivot", {0, 0, 0}, {{1, 2, 3}, {1, 2, 3}}, {}, {}, {{1, 3, 2}, {1, 3, 2}}},
    {"centre above the pivot at the origin",
     {0, 1, 0},
     {{0, 0, 0}, {0, 0, 0}},
     {},
     {},
     {{0, 0, 1}, {0, 0, 1}}},
    {"mesh off its pivot, moving node", {2, 0, 0}, {{1, 2, 3}, {1, 2, 5}}, {}, {}, {{3, 3, 2}, {3, 5, 2}}},
    {"object offset", {0, 0, 0}, {{1, 0, 0}, {1, 0, 0}}, {0, 0, 2}, {}, {{1, 2, 0}, {1, 2, 0}}},
    {"under a moved parent, in the scene's space",
     {0, 0, 0},
     {{0, 0, 1}, {0, 0, 1}},
     {},
     {10, 0, 0},
     {{10, 1, 0}, {10, 1, 0}}},
};

TEST(TagCapture, TheTagPointIsTheMeshCentreCarriedByTheNodeInTheFileAxes) {
  for (const PointCase& c : kPointCases) {
    SCOPED_TRACE(c.what);
    TagScene t;
    scene::SceneNode* parent = nullptr;
    // A zero parent position stands for no parent, so the other cases hang the node straight from
    // the root.
    if (c.parentPosition != Point3(0, 0, 0)) {
      parent = t.s.CreateNode("holder");
      parent->object = t.s.Create<scene::HelperBase>();
      t.s.ControllerOf(parent)->position = c.parentPosition;
    }
    scene::SceneNode* node = t.Node("tag_point", Cube(t.s, c.meshCentre), parent);
    node->offsetPos = c.offset;
    t.s.ControllerOf(node)->positionKeys = {{0, c.position[0]}, {kTicks, c.position[1]}};
    const kvdtest::ExportRun run = t.Export(kvdtest::DefaultOptions(0, 1));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    ASSERT_EQ(run.model.tagCount, 1);
    const Kvd2Tag& tag = run.model.tags[0];
    // Two frames of three floats; PositionAt below relies on this.
    ASSERT_EQ(tag.positions.size(), 6u);
    for (int f = 0; f < 2; ++f)
      bonetest::ExpectNear(PositionAt(tag, f), c.expected[f], 1e-5f, "frame " + std::to_string(f));
  }
}

TEST(TagCapture, OneFramePropertiesAndATagSceneWithoutMeshes) {
  // The last frame is included: an end of 0 gives one frame and 3 floats, an end of 2 gives three
  // frames and 9 floats.
  const struct {
    const char* properties;
    int animEnd;
  } cases[] = {{"", 0}, {"attach = weapon\nside = left", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    TagScene t;
    scene::SceneNode* node = t.Node("tag_hand", Cube(t.s));
    node->userProperties = c.properties;
    bonetest::AddBone(t.s, "arm");
    bonetest::AddBone(t.s, "forearm", t.s.FindNode("arm"));
    kvdtest::LogCapture log;
    const kvdtest::ExportRun run = t.Export(kvdtest::DefaultOptions(0, c.animEnd));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    EXPECT_EQ(run.model.meshCount, 0);
    EXPECT_EQ(run.model.boneCount, 2);
    ASSERT_EQ(run.model.tagCount, 1);
    EXPECT_EQ(run.model.tags[0].properties, c.properties);
    EXPECT_EQ(run.model.tags[0].positions.size(), 3u * (c.animEnd + 1));
    // The properties line must come directly after the import line, also when the properties are
    // empty.
    EXPECT_EQ(log.indexOf(std::string("Properties = ") + c.properties),
              log.indexOf("  + Importing Tag Object") + 1);
  }
}

TEST(TagCapture, ATagGetsNoSkin) {
  TagScene t;
  scene::SceneNode* bone = bonetest::AddBone(t.s, "bone");
  // Both nodes are built alike and differ only in name, so a difference in their skinning can come
  // only from the tag prefix.
  auto skinned = [&](const std::string& name) {
    auto* skin = t.s.Create<scene::SkinModifier>();
    skin->bones = {bone};
    skin->boneBindTMs = {bone->GetNodeTM(0)};
    // One entry for each corner of the cube, all giving full weight to entry 0 of the skin's bone
    // list.
    skin->points.assign(8, std::vector<scene::SkinModifier::Assignment>{{0, 1.0f}});
    auto* stack = t.s.Create<scene::DerivedObject>();
    stack->objRef = Cube(t.s);
    stack->modifiers = {skin};
    scene::SceneNode* node = t.s.CreateNode(name);
    node->object = stack;
    node->material = t.s.Create<scene::StandardMaterial>();
    skin->skinnedNode = node;
  };
  skinned("tag_skinned");
  skinned("body");
  ExportOptions options = kvdtest::DefaultOptions();
  options.exportSkin = 1;
  kvdtest::LogCapture log;
  const kvdtest::ExportRun run = t.Export(options);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.tagCount, 1);
  ASSERT_EQ(run.model.meshCount, 1);
  EXPECT_EQ(run.model.meshes[0].hasSkin, 1);
  // Only the mesh looked for its Skin modifier.
  EXPECT_EQ(log.count("[KvdExp::FindModifier] Find Modifier Skin"), 1);
  // The loop below needs this order: were "body" imported first, its range would be empty and it
  // would check nothing.
  EXPECT_GT(log.indexOf("Importing object [body]"), log.indexOf("Importing object [tag_skinned]"));
  for (int i = log.indexOf("Importing object [tag_skinned]"); i < log.indexOf("Importing object [body]"); ++i)
    EXPECT_EQ(log.lines()[i].find("FindModifier"), std::string::npos) << log.lines()[i];
}

TEST(TagCapture, ATagWithoutVertexOrMeshMarksItsPivot) {
  TagScene t;
  auto* empty = t.s.Create<scene::MeshBase>();
  scene::SceneNode* hollow = t.Node("tag_hollow", empty);
  scene::SceneNode* shape = t.s.CreateNode("tag_shape");
  shape->object = t.s.Create<scene::OtherGeometry>();
  for (scene::SceneNode* node : {hollow, shape}) {
    // With the offset wrongly applied the point would be (6, 7, 8), or (6, 8, 7) in the file, well
    // away from the expected (1, 3, 2).
    node->offsetPos = Point3(5, 5, 5);  // the object's origin is not the pivot
    t.s.ControllerOf(node)->position = Point3(1, 2, 3);
  }

  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, t.s, kvdtest::DefaultOptions(0, 1));
  kvdtest::LogCapture log;
  ObjectState unused;
  for (scene::SceneNode* node : {hollow, shape}) {
    // ImportTag is called directly, so the test itself has to put the tag in objectList before
    // FreeAll runs.
    TagObject* tag = exporter.ImportTag(node, unused);
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tag->positions.size(), 2u);
    for (const Point3& p : tag->positions) {
      // A mean over no vertices would divide zero by zero and give not-a-number, which is what the
      // hollow node would show here.
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      bonetest::ExpectNear(p, {1, 3, 2}, 1e-6f, node->name);
    }
    exporter.objectList.push_back(tag);
  }
  EXPECT_TRUE(log.contains("  ! Tag tag_hollow has no vertex, its pivot is used"));
  EXPECT_TRUE(log.contains("  ! Tag tag_shape has no mesh at time 0, its pivot is used"));
  exporter.FreeAll();
}

TEST(TagCapture, TheMeshCentreIsTheMeanOfTheVertices) {
  KvdExp exporter;
  Mesh mesh;
  mesh.setNumVerts(4);
  mesh.verts = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {2, 4, 8}};
  // The sums are (4, 8, 8), and a quarter of them is exact in floating point, hence the zero
  // tolerance. The middle of the bounding box would have a z of 4, so the two ways of finding a
  // centre are told apart.
  bonetest::ExpectNear(exporter.GetMeshCenter(mesh), {1, 2, 2}, 0, "four vertices");
  Mesh none;
  // An empty mesh yields the origin instead of a division by its vertex count.
  EXPECT_EQ(exporter.GetMeshCenter(none), Point3(0, 0, 0));
}

}  // namespace
