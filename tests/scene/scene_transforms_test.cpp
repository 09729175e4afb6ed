// Node transforms of the in-memory scene: keyed controllers, matrix tracks, the parent chain,
// the object offset and visibility, all as the plug-in reads them through INode.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/expect_near.h"
#include "scene/scene.h"

namespace {

using scene::Key;
using scene::Scene;
using scene::SceneNode;

constexpr float kPi = 3.14159265f;

using kvdtest::ExpectNear;

TEST(SceneTransforms, ParentChainComposesChildFirst) {
  Scene s;
  SceneNode* parent = s.CreateNode("parent");
  SceneNode* child = s.CreateNode("child", parent);
  s.ControllerOf(parent)->rotation = Quat::FromAxisAngle({0, 0, 1}, kPi / 2);
  s.ControllerOf(parent)->position = {10, 0, 0};
  s.ControllerOf(child)->position = {1, 0, 0};

  ExpectNear(Point3(0, 0, 0) * child->GetNodeTM(0), {10, 1, 0});  // (1,0,0) turned, then moved
  EXPECT_TRUE(child->GetParentTM(0).Equals(parent->GetNodeTM(0)));
  EXPECT_TRUE(parent->GetParentTM(0).IsIdentity());  // a child of the root
  EXPECT_TRUE(s.Root()->GetNodeTM(0).IsIdentity());
  // The plug-in's parent-relative transform gives the child's own controller back.
  Matrix3 local = child->GetNodeTM(0) * Inverse(child->GetParentTM(0));
  ExpectNear(local.GetTrans(), {1, 0, 0});
}

TEST(SceneTransforms, ObjectOffsetAppliesBeforeTheNode) {
  Scene s;
  SceneNode* node = s.CreateNode("box");
  s.ControllerOf(node)->position = {0, 0, 100};
  node->offsetPos = {1, 0, 0};
  node->offsetRot = Quat::FromAxisAngle({0, 0, 1}, kPi / 2);
  node->offsetScale = ScaleValue({2, 2, 2});
  // Object point (1,0,0): scaled to (2,0,0), turned to (0,2,0), offset to (1,2,0), placed.
  ExpectNear(Point3(1, 0, 0) * node->GetObjectTM(0), {1, 2, 100});
  ExpectNear(Point3(1, 0, 0) * node->GetNodeTM(0), {1, 0, 100});  // the pivot has no offset
}

TEST(SceneTransforms, KeysInterpolateAndHold) {
  Scene s;
  SceneNode* node = s.CreateNode("moving");
  auto* c = s.ControllerOf(node);
  c->positionKeys = {{0, {0, 0, 0}}, {160, {10, 0, 0}}, {320, {10, 20, 0}}};
  c->rotationKeys = {{0, Quat()}, {160, Quat::FromAxisAngle({0, 0, 1}, kPi / 2)}};
  c->scaleKeys = {{100, {1, 1, 1}}, {200, {3, 1, 1}}};
  struct Case {
    TimeValue t;
    Point3 position;
    float angle;
    float scaleX;
  };
  const Case cases[] = {{-50, {0, 0, 0}, 0, 1},         {0, {0, 0, 0}, 0, 1},
                        {80, {5, 0, 0}, kPi / 4, 1},    {150, {9.375f, 0, 0}, kPi * 15 / 32, 2},
                        {240, {10, 10, 0}, kPi / 2, 3}, {1000, {10, 20, 0}, kPi / 2, 3}};
  for (const auto& k : cases) {
    Matrix3 tm = node->GetNodeTM(k.t);
    ExpectNear(tm.GetTrans(), k.position);
    // The x axis row carries scale then rotation: S * R.
    ExpectNear(tm.GetRow(0), Point3(std::cos(k.angle), std::sin(k.angle), 0) * k.scaleX);
  }
  EXPECT_TRUE(c->IsAnimated());
}

TEST(SceneTransforms, StaticValuesWithoutKeys) {
  Scene s;
  SceneNode* node = s.CreateNode("still");
  auto* c = s.ControllerOf(node);
  c->position = {1, 2, 3};
  c->scale = {2, 2, 2};
  c->rotationKeys = {{0, Quat::FromAxisAngle({1, 0, 0}, kPi / 2)}};  // one key: held everywhere
  Matrix3 tm = node->GetNodeTM(4800);
  ExpectNear(tm.GetTrans(), {1, 2, 3});
  ExpectNear(tm.GetRow(1), {0, 0, 2});
  EXPECT_FALSE(c->IsAnimated());
  EXPECT_TRUE(s.CreateNode("bare")->GetNodeTM(99).IsIdentity());  // no controller at all
}

TEST(SceneTransforms, MatrixTrackHoldsEachSample) {
  Scene s;
  SceneNode* node = s.CreateNode("sampled");
  auto* c = s.ControllerOf(node);
  c->position = {7, 7, 7};  // ignored while there is a matrix track
  c->matrixKeys = {{0, TransMatrix({1, 0, 0})}, {100, TransMatrix({2, 0, 0})}, {200, RotateZMatrix(1)}};
  struct Case {
    TimeValue t;
    Matrix3 expected;
  };
  const Case cases[] = {{-10, TransMatrix({1, 0, 0})},
                        {0, TransMatrix({1, 0, 0})},
                        {99, TransMatrix({1, 0, 0})},
                        {100, TransMatrix({2, 0, 0})},
                        {5000, RotateZMatrix(1)}};
  for (const auto& k : cases) EXPECT_TRUE(node->GetNodeTM(k.t).Equals(k.expected)) << k.t;
}

TEST(SceneTransforms, VisibilityIsLinearAndOneWithoutKeys) {
  Scene s;
  SceneNode* node = s.CreateNode("fading");
  EXPECT_EQ(node->GetVisibility(0), 1.0f);
  node->visibilityKeys = {{0, 0.0f}, {100, 1.0f}};
  EXPECT_EQ(node->GetVisibility(0), 0.0f);
  EXPECT_FLOAT_EQ(node->GetVisibility(25), 0.25f);
  EXPECT_EQ(node->GetVisibility(500), 1.0f);
  EXPECT_EQ(node->IsHidden(), 0);
  node->hidden = true;
  EXPECT_EQ(node->IsHidden(), 1);
}

}  // namespace
