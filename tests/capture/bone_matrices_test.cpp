// Bone frame matrices as the bone file carries them: each carries its bone from the frame-0 world
// pose to the pose of its frame, with Y and Z exchanged and no scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/capture/bone_test_scene.h"
#include "tests/support/export_harness.h"

using bonetest::AddBone;
using bonetest::ExpectIdentity;
using bonetest::ExpectNear;
using bonetest::SwapYZ;
using bonetest::Transform;

namespace {

constexpr int kTicks = 160;  // 30 frames a second

// A moving, turning parent and a child that turns on its own; both carry a scale at frame 0.
struct ArmScene {
  scene::Scene s;
  scene::SceneNode* shoulder;
  scene::SceneNode* elbow;

  ArmScene() {
    s.SetFrameRate(30);
    shoulder = AddBone(s, "shoulder", nullptr, {1, 2, 3});
    auto* c = s.ControllerOf(shoulder);
    c->positionKeys = {{-5 * kTicks, {0, 0, 0}}, {0, {1, 2, 3}}, {10 * kTicks, {4, -2, 7}}};
    c->rotationKeys = {{0, Quat::FromAxisAngle({0, 0, 1}, 0.3f)},
                       {10 * kTicks, Quat::FromAxisAngle({0, 1, 0}, 1.2f)}};
    c->scale = {2, 2, 2};
    elbow = AddBone(s, "elbow", shoulder, {10, 0, 0});
    auto* e = s.ControllerOf(elbow);
    e->rotationKeys = {{0, Quat()}, {10 * kTicks, Quat::FromAxisAngle({1, 0, 0}, -0.8f)}};
  }
};

kvdtest::ExportRun ExportBones(scene::Scene& s, int from, int to, kvdtest::TempDir& dir) {
  ExportOptions options = kvdtest::DefaultOptions(from, to);
  options.exportBones = 1;
  options.exportObjects = 0;
  return kvdtest::RunExport(s, options, dir.file("arm.kvd"));
}

TEST(BoneMatrices, FrameZeroIsTheIdentity) {
  ArmScene arm;
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = ExportBones(arm.s, -3, 6, dir);
  ASSERT_TRUE(run.boneWritten) << run.boneError;
  ASSERT_EQ(run.bones.frameCount, 10);
  for (const Kvd2BoneRecord& bone : run.bones.bones) ExpectIdentity(bone.matrices[3], bone.name);
}

TEST(BoneMatrices, CarryEachBoneFromItsFrameZeroPose) {
  ArmScene arm;
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = ExportBones(arm.s, 2, 10, dir);
  ASSERT_TRUE(run.boneWritten) << run.boneError;
  ASSERT_EQ(run.bones.boneCount, 2);
  scene::SceneNode* nodes[] = {arm.shoulder, arm.elbow};
  // Points of the bone's own space. The scale is uniform and constant, so the motion from the
  // frame-0 pose is rigid and a matrix without scale reproduces it.
  const Point3 local[] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {0.3f, -0.2f, 0.4f}};
  for (int k = 0; k < 2; ++k) {
    const Kvd2BoneRecord& bone = run.bones.bones[k];
    ASSERT_EQ(bone.matrices.size(), 9u);
    for (int f = 0; f < 9; ++f) {
      const TimeValue t = (2 + f) * kTicks;
      for (const Point3& p : local) {
        const Point3 atRest = SwapYZ(p * nodes[k]->GetNodeTM(0));
        const Point3 atFrame = SwapYZ(p * nodes[k]->GetNodeTM(t));
        ExpectNear(Transform(bone.matrices[f], atRest), atFrame, 1e-3f,
                   std::string(bone.name) + " frame " + std::to_string(2 + f));
      }
    }
  }
}

TEST(BoneMatrices, AxisRowsHaveUnitLengthForAScaledBone) {
  scene::Scene s;
  s.SetFrameRate(30);
  scene::SceneNode* bone = AddBone(s, "stretchy", nullptr, {0, 5, 0});
  auto* c = s.ControllerOf(bone);
  c->scaleKeys = {{0, {1, 1, 1}}, {8 * kTicks, {3, 0.5f, 2}}};
  c->rotationKeys = {{0, Quat()}, {8 * kTicks, Quat::FromAxisAngle({0.6f, 0.8f, 0}, 0.9f)}};
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = ExportBones(s, 0, 8, dir);
  ASSERT_TRUE(run.boneWritten) << run.boneError;
  for (int f = 0; f <= 8; ++f) {
    const Kvd2Matrix& m = run.bones.bones[0].matrices[f];
    for (int r = 0; r < 3; ++r) {
      const float length = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
      EXPECT_NEAR(length, 1.0f, 1e-5f) << "frame " << f << " row " << r;
      EXPECT_EQ(m.m[r][3], 0.0f);
    }
    EXPECT_EQ(m.m[3][3], 1.0f);
  }
}

}  // namespace
