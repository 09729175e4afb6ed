// A skinned mesh exported whole: the weights every vertex carries in the model file, copies of
// split vertices included, and vertices that follow the bone file's matrices frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "log/export_log.h"
#include "tests/capture/bone_test_scene.h"
#include "tests/support/export_harness.h"

using bonetest::AddBone;
using bonetest::ExpectNear;
using bonetest::Transform;

namespace {

constexpr int kTicks = 160;
constexpr int kRings = 4;
constexpr int kSides = 4;

struct Influence {
  int bone;  // bone number
  float weight;
};

// A four-sided column standing on the host's Z axis, one ring of vertices at each bone joint,
// skinned to a chain of three bones that bend over frames 0 to 4. Its texture wraps around
// once, so the seam vertex of every ring is split into a copy.
struct SkinnedColumn {
  scene::Scene s;
  scene::SceneNode* bones[3];
  scene::SceneNode* column;
  scene::SkinModifier* skin;
  // What each ring's vertices should carry in the file, in bone number order.
  const std::vector<Influence> expected[kRings] = {
      {{0, 1.0f}},
      {{0, 0.5f}, {1, 0.5f}},
      {{0, 0.0f}, {1, 0.7f}, {2, 0.3f}},
      {{2, 1.0f}},
  };

  SkinnedColumn() {
    s.SetFrameRate(30);
    bones[0] = AddBone(s, "hip");
    bones[1] = AddBone(s, "spine", bones[0], {0, 0, 10});
    bones[2] = AddBone(s, "neck", bones[1], {0, 0, 10});
    s.ControllerOf(bones[0])->positionKeys = {{0, {0, 0, 0}}, {4 * kTicks, {3, 1, 2}}};
    const Point3 axes[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int b = 0; b < 3; ++b)
      s.ControllerOf(bones[b])->rotationKeys = {{0, Quat()},
                                                {4 * kTicks, Quat::FromAxisAngle(axes[b], 0.4f)}};

    auto* mesh = s.Create<scene::MeshBase>();
    Mesh& m = mesh->mesh;
    m.setNumVerts(kRings * kSides);
    const Point3 corner[kSides] = {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}, {0, -2, 0}};
    for (int r = 0; r < kRings; ++r)
      for (int k = 0; k < kSides; ++k) m.verts[r * kSides + k] = corner[k] + Point3(0, 0, 10.0f * r);
    m.setNumFaces((kRings - 1) * kSides * 2);
    m.setNumTVerts(kRings * (kSides + 1));
    for (int r = 0; r < kRings; ++r)
      for (int c = 0; c <= kSides; ++c)
        m.tVerts[r * (kSides + 1) + c] = Point3(float(c) / kSides, float(r) / (kRings - 1), 0);
    for (int r = 0, f = 0; r < kRings - 1; ++r) {
      for (int k = 0; k < kSides; ++k) {
        const unsigned a = r * kSides + k, b = r * kSides + (k + 1) % kSides, c = a + kSides, d = b + kSides;
        const unsigned ta = r * (kSides + 1) + k, tb = ta + 1, tc = ta + kSides + 1, td = tb + kSides + 1;
        m.faces[f].setVerts(a, b, d);
        m.tvFace[f++].setTVerts(ta, tb, td);
        m.faces[f].setVerts(a, d, c);
        m.tvFace[f++].setTVerts(ta, td, tc);
      }
    }

    // The skin lists its bones in an order of its own: neck, hip, spine.
    skin = s.Create<scene::SkinModifier>();
    for (int b : {2, 0, 1}) {
      skin->bones.push_back(bones[b]);
      skin->boneBindTMs.push_back(bones[b]->GetNodeTM(0));
    }
    const std::vector<scene::SkinModifier::Assignment> ringWeights[kRings] = {
        {{1, 1.0f}},
        {{2, 0.5f}, {1, 0.5f}},
        {{0, 0.3f}, {2, 0.7f}, {1, 0.0f}},
        {{0, 1.0f}, {2, 0.0f}},  // the full weight ends the list
    };
    for (int r = 0; r < kRings; ++r)
      for (int k = 0; k < kSides; ++k) skin->points.push_back(ringWeights[r]);
    auto* stack = s.Create<scene::DerivedObject>();
    stack->modifiers.push_back(skin);
    stack->objRef = mesh;
    column = s.CreateNode("column");
    column->object = stack;
    auto* material = s.Create<scene::StandardMaterial>();  // meshes without one are left out
    material->name = "plain";
    column->material = material;
    skin->skinnedNode = column;
  }
};

ExportOptions ColumnOptions(bool skin, bool bones) {
  ExportOptions options = kvdtest::DefaultOptions(0, 4);
  options.exportSkin = skin ? 1 : 0;
  options.exportBones = bones ? 1 : 0;
  options.sampleMatrix = 0;
  return options;
}

// The ring of a written vertex, found by its frame-0 position (copies share their source's).
int RingOf(const Kvd2Vertex& v) { return static_cast<int>(std::lround(v.position[1] / 10.0f)); }

Point3 PositionOf(const Kvd2Vertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

TEST(SkinExport, EveryVertexCarriesItsWeightsCopiesIncluded) {
  for (bool exportBones : {true, false}) {
    SkinnedColumn scene;
    kvdtest::TempDir dir;
    kvdtest::ExportRun run =
        kvdtest::RunExport(scene.s, ColumnOptions(true, exportBones), dir.file("column.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    EXPECT_EQ(run.boneWritten, exportBones);
    EXPECT_EQ(run.model.anySkin, 1);
    EXPECT_EQ(run.model.boneCount, 3);
    ASSERT_EQ(run.model.meshes.size(), 1u);
    const Kvd2Mesh& mesh = run.model.meshes[0];
    EXPECT_EQ(mesh.hasSkin, 1);
    EXPECT_EQ(mesh.vertexCount, kRings * kSides + kRings) << "one seam copy a ring";
    ASSERT_EQ(mesh.weights.size(), static_cast<std::size_t>(mesh.vertexCount));
    std::uint32_t total = 0;
    for (int i = 0; i < mesh.vertexCount; ++i) {
      const int ring = RingOf(mesh.vertices[i]);
      ASSERT_TRUE(ring >= 0 && ring < kRings) << i;
      const auto& items = mesh.weights[i].items;
      ASSERT_EQ(items.size(), scene.expected[ring].size()) << "vertex " << i;
      for (std::size_t j = 0; j < items.size(); ++j) {
        EXPECT_EQ(items[j].boneIndex, scene.expected[ring][j].bone) << "vertex " << i << " item " << j;
        EXPECT_EQ(items[j].weight, scene.expected[ring][j].weight) << "vertex " << i << " item " << j;
      }
      total += static_cast<std::uint32_t>(items.size());
    }
    EXPECT_EQ(mesh.weightCount, total);
  }
}

TEST(SkinExport, SkinOffWritesNoWeightsAndSearchesNothing) {
  SkinnedColumn scene;
  kvdtest::TempDir dir;
  kvdtest::LogCapture log;
  kvdtest::ExportRun run = kvdtest::RunExport(scene.s, ColumnOptions(false, true), dir.file("column.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  EXPECT_EQ(run.model.anySkin, 0);
  ASSERT_EQ(run.model.meshes.size(), 1u);
  EXPECT_EQ(run.model.meshes[0].hasSkin, 0);
  EXPECT_TRUE(run.model.meshes[0].weights.empty());
  EXPECT_EQ(log.count("[KvdExp::FindModifier]"), 0);
  EXPECT_EQ(run.model.boneCount, 3) << "the scene's bones are counted all the same";
}

// The Skin modifier deforms the column as its bones move; the written vertices of each frame are
// then the frame-0 vertices carried by the bone file's matrices of that frame, blended by weight.
TEST(SkinExport, SampledVerticesFollowTheBoneFileFrameByFrame) {
  SkinnedColumn scene;
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = kvdtest::RunExport(scene.s, ColumnOptions(true, true), dir.file("column.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_TRUE(run.boneWritten) << run.boneError;
  ASSERT_EQ(run.bones.frameCount, 5);
  const Kvd2Mesh& mesh = run.model.meshes[0];
  const int count = mesh.vertexCount;
  ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(5 * count));
  bool moved = false;
  for (int f = 0; f < 5; ++f) {
    for (int i = 0; i < count; ++i) {
      const Point3 rest = PositionOf(mesh.vertices[i]);
      Point3 expected;
      float sum = 0;
      for (const Kvd2Weight& w : mesh.weights[i].items) {
        expected += Transform(run.bones.bones[w.boneIndex].matrices[f], rest) * w.weight;
        sum += w.weight;
      }
      expected = expected / sum;
      const Point3 written = PositionOf(mesh.vertices[f * count + i]);
      ExpectNear(written, expected, 1e-3f, "frame " + std::to_string(f) + " vertex " + std::to_string(i));
      moved = moved || (written - rest).Length() > 1.0f;
    }
  }
  EXPECT_TRUE(moved) << "the bones bend the column";
  // Frame 0 is the bind pose: the column stands as modelled, in file axes.
  for (int i = 0; i < count; ++i)
    EXPECT_NEAR(mesh.vertices[i].position[1], 10.0f * RingOf(mesh.vertices[i]), 1e-4f);
}

}  // namespace
