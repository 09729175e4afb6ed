// A skinned mesh of the in-memory scene exported with vertex sampling: the vertices written to
// the model file follow the bones frame by frame, and the run gives back every host block.
#include <gtest/gtest.h>

#include <cmath>

#include "host/max_heap.h"
#include "scene/scene.h"
#include "tests/support/export_harness.h"

namespace {

using scene::SceneNode;

TEST(SceneSkinExport, WrittenVerticesFollowTheBones) {
  scene::Scene s;
  s.SetFrameRate(30);
  SceneNode* boneA = s.CreateNode("boneA");
  SceneNode* boneB = s.CreateNode("boneB");
  boneA->object = s.Create<scene::BoneBase>();
  boneB->object = s.Create<scene::BoneBase>();
  // Bone A rises 10 units along the host's z (up) per frame; bone B stays.
  s.ControllerOf(boneA)->positionKeys = {{0, {0, 0, 0}}, {320, {0, 0, 20}}};
  s.ControllerOf(boneB)->position = {0, 0, 0};

  auto* base = s.Create<scene::MeshBase>();
  Mesh& m = base->mesh;
  m.setNumVerts(3);
  m.verts = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  m.setNumFaces(1);
  m.faces[0].setVerts(0, 1, 2);
  m.setNumTVerts(3);
  m.tVerts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.tvFace[0].setTVerts(0, 1, 2);

  SceneNode* node = s.CreateNode("skinned");
  node->material = s.Create<scene::StandardMaterial>();
  auto* skin = s.Create<scene::SkinModifier>();
  skin->bones = {boneA, boneB};
  skin->boneBindTMs = {Matrix3(), Matrix3()};
  skin->skinnedNode = node;
  skin->points = {{{0, 1.0f}}, {{0, 0.5f}, {1, 0.5f}}, {}};
  auto* derived = s.Create<scene::DerivedObject>();
  derived->objRef = base;
  derived->modifiers = {skin};
  node->object = derived;

  kvdtest::TempDir dir;
  ExportOptions options = kvdtest::DefaultOptions(0, 2);
  options.exportSkin = 1;
  options.exportBones = 1;
  options.sampleAnimation = 1;
  options.sampleMatrix = 0;
  long blocksBefore = MAX_liveBlocks();
  kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("skinned.kvd"));
  EXPECT_EQ(MAX_liveBlocks(), blocksBefore);
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.meshes.size(), 1u);
  const Kvd2Mesh& mesh = run.model.meshes[0];
  ASSERT_EQ(mesh.vertexCount, 3);
  ASSERT_EQ(run.model.frameCount, 3);
  ASSERT_EQ(mesh.vertices.size(), 9u);
  EXPECT_EQ(mesh.hasSkin, 1);

  // The file swaps the host's y and z: the host's rise shows in the file's y.
  struct Case {
    int frame, vertex;
    float x, y, z;
  };
  const Case cases[] = {{0, 0, 1, 0, 0}, {1, 0, 1, 10, 0}, {2, 0, 1, 20, 0},
                        {1, 1, 0, 5, 1}, {2, 1, 0, 10, 1}, {2, 2, 0, 0, 0}};
  for (const auto& c : cases) {
    const float* p = mesh.vertices[c.frame * 3 + c.vertex].position;
    EXPECT_NEAR(p[0], c.x, 1e-4f) << c.frame << "/" << c.vertex;
    EXPECT_NEAR(p[1], c.y, 1e-4f) << c.frame << "/" << c.vertex;
    EXPECT_NEAR(p[2], c.z, 1e-4f) << c.frame << "/" << c.vertex;
  }
}

}  // namespace
