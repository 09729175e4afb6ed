// The Skin modifier: its weight data through the host's skin interfaces, and the linear blend
// skinning that moves a skinned node's vertices with its bones when the node is evaluated.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene.h"
#include "tests/support/expect_near.h"

namespace {

using scene::DerivedObject;
using scene::MeshBase;
using scene::Scene;
using scene::SceneNode;
using scene::SkinModifier;

constexpr float kPi = 3.14159265f;

using kvdtest::ExpectNear;

// A skinned node at (0, 0, 5) with four vertices and two bones. Bone A moves +10 along y at tick
// 160 and turns 90 degrees about z at tick 320; bone B stays. Bind poses are the frame-0 poses.
// With copies > 1 the four vertices come that many times over, so that points share weights.
struct Rig {
  Scene s;
  MeshBase* base = nullptr;
  SkinModifier* skin = nullptr;
  SceneNode *node = nullptr, *boneA = nullptr, *boneB = nullptr;

  explicit Rig(int copies = 1) {
    boneA = s.CreateNode("boneA");
    boneB = s.CreateNode("boneB");
    boneA->object = s.Create<scene::BoneBase>();
    auto* a = s.ControllerOf(boneA);
    a->positionKeys = {{0, {0, 0, 0}}, {160, {0, 10, 0}}, {320, {0, 0, 0}}};
    a->rotationKeys = {{160, Quat()}, {320, Quat::FromAxisAngle({0, 0, 1}, kPi / 2)}};
    s.ControllerOf(boneB)->position = {0, 0, 0};

    base = s.Create<MeshBase>();
    Mesh& m = base->mesh;
    m.setNumVerts(4);
    m.verts = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);

    node = s.CreateNode("skinned");
    s.ControllerOf(node)->position = {0, 0, 5};
    skin = s.Create<SkinModifier>();
    skin->bones = {boneA, boneB};
    skin->boneBindTMs = {boneA->GetNodeTM(0), boneB->GetNodeTM(0)};
    skin->meshBindTM = node->GetObjectTM(0);
    skin->skinnedNode = node;
    skin->points = {{{0, 1.0f}},               // follows A
                    {{0, 0.5f}, {1, 0.5f}},    // half way between A and B
                    {},                        // no weight: stays
                    {{-1, 5.0f}, {0, 2.0f}}};  // boneless entry skipped, the rest normalised
    for (int c = 1; c < copies; ++c) {
      for (int v = 0; v < 4; ++v) skin->points.push_back(skin->points[v]);
      m.verts.insert(m.verts.end(), m.verts.begin(), m.verts.begin() + 4);
    }
    m.numVerts = 4 * copies;
    m.setNormals(std::vector<Point3>(m.numVerts, Point3(1, 0, 0)));
    auto* derived = s.Create<DerivedObject>();
    derived->objRef = base;
    derived->modifiers = {skin};
    node->object = derived;
  }

  Mesh& At(TimeValue t) { return static_cast<MeshBase*>(node->EvalWorldState(t).obj)->mesh; }
};

// Once with every point's weights its own, once with each list of weights shared by three points.
TEST(SceneSkin, VerticesFollowTheirBones) {
  for (int copies : {1, 3}) {
    Rig rig(copies);
    struct Case {
      TimeValue t;
      Point3 full, half;
    };
    const Case cases[] = {
        {0, {1, 0, 0}, {1, 0, 0}}, {160, {1, 10, 0}, {1, 5, 0}}, {320, {0, 1, 0}, {0.5f, 0.5f, 0}}};
    for (const auto& c : cases) {
      Mesh& m = rig.At(c.t);
      for (int at = 0; at < 4 * copies; at += 4) {
        SCOPED_TRACE(testing::Message() << "copies " << copies << ", t " << c.t << ", vertex " << at);
        ExpectNear(m.verts[at], c.full);
        ExpectNear(m.verts[at + 1], c.half);
        ExpectNear(m.verts[at + 2], {1, 0, 0});
        ExpectNear(m.verts[at + 3], c.full);
      }
    }
    // The turn takes the authored normal with it.
    Mesh& turned = rig.At(320);
    for (int at = 0; at < 4 * copies; at += 4) {
      ExpectNear(turned.getNormal(at), {0, 1, 0});
      ExpectNear(turned.getNormal(at + 2), {1, 0, 0});
    }
    ExpectNear(rig.base->mesh.verts[0], {1, 0, 0});  // the base mesh is left alone
  }
}

TEST(SceneSkin, MovingTheSkinnedNodeDoesNotMoveItsSkin) {
  Rig rig;
  // The node drifts away; the skin keeps the vertices with the bones in world space.
  rig.s.ControllerOf(rig.node)->positionKeys = {{0, {0, 0, 5}}, {160, {100, 0, 5}}};
  Matrix3 world = rig.node->GetObjectTM(160);
  ExpectNear(rig.At(160).verts[0] * world, Point3(1, 10, 5));
  ExpectNear(rig.At(160).verts[2] * world, Point3(101, 0, 5));  // unweighted: rides with the node
}

TEST(SceneSkin, InterfacesServeOnlyTheSkinnedNode) {
  Rig rig;
  void* raw = rig.skin->GetInterface(I_SKIN);
  ASSERT_NE(raw, nullptr);
  auto* iskin = static_cast<ISkin*>(raw);
  EXPECT_EQ(rig.skin->interfaceRefs, 1);
  EXPECT_EQ(rig.skin->GetInterface(0x1234), nullptr);
  EXPECT_EQ(iskin->GetNumBones(), 2);
  EXPECT_EQ(iskin->GetBone(1), rig.boneB);
  EXPECT_EQ(iskin->GetBone(2), nullptr);
  EXPECT_EQ(iskin->GetContextInterface(rig.boneA), nullptr);
  ISkinContextData* data = iskin->GetContextInterface(rig.node);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetNumPoints(), 4);
  EXPECT_EQ(data->GetNumAssignedBones(1), 2);
  EXPECT_EQ(data->GetAssignedBone(3, 0), -1);
  EXPECT_FLOAT_EQ(data->GetBoneWeight(1, 1), 0.5f);
  EXPECT_EQ(data->GetNumAssignedBones(9), 0);
  EXPECT_EQ(data->GetAssignedBone(0, 5), -1);

  Matrix3 tm;
  EXPECT_EQ(iskin->GetBoneInitTM(rig.node, tm, true), 0);
  EXPECT_TRUE(tm.Equals(TransMatrix({0, 0, 5})));
  EXPECT_EQ(iskin->GetBoneInitTM(rig.boneA, tm), 0);
  EXPECT_TRUE(tm.IsIdentity());
  EXPECT_NE(iskin->GetBoneInitTM(rig.node, tm), 0);  // not one of its bones

  rig.skin->ReleaseInterface(I_SKIN, raw);
  EXPECT_EQ(rig.skin->interfaceRefs, 0);
  rig.skin->ReleaseInterface(I_SKIN, raw);  // an extra release does not go below zero
  EXPECT_EQ(rig.skin->interfaceRefs, 0);
}

}  // namespace
