// Evaluation of a node's object pipeline: the base object, then its modifiers from the bottom of
// the stack to the top, with one cached result per node that callers never release.
#include <gtest/gtest.h>

#include "scene/scene.h"

namespace {

using scene::DerivedObject;
using scene::MeshBase;
using scene::Scene;
using scene::SceneModifier;
using scene::SceneNode;

// Records the order it ran in and changes vertex 0 by its own rule.
struct Recording : SceneModifier {
  Class_ID ClassID() override { return Class_ID(0x777, 0); }
  void ModifyMesh(TimeValue t, SceneNode&, Mesh& mesh) override {
    ++runs;
    if (order) order->push_back(name);
    Point3& p = mesh.verts[0];
    p = add ? p + Point3(1, 0, 0) : Point3(p.x * 2, p.y, p.z + float(t));
  }
  bool add = true;
  int runs = 0;
  std::vector<std::string>* order = nullptr;
};

MeshBase* Triangle(Scene& s) {
  auto* base = s.Create<MeshBase>();
  Mesh& m = base->mesh;
  m.setNumVerts(3);
  m.verts = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.setNumFaces(1);
  m.faces[0].setVerts(0, 1, 2);
  return base;
}

TEST(ScenePipeline, ModifiersRunFromTheBottomUp) {
  Scene s;
  std::vector<std::string> order;
  auto* base = Triangle(s);
  // Inner stack: "double" above "add". Outer stack over it: "outer-add".
  auto* add = s.Create<Recording>();
  add->name = "add";
  auto* twice = s.Create<Recording>();
  twice->name = "double";
  twice->add = false;
  auto* outerAdd = s.Create<Recording>();
  outerAdd->name = "outer-add";
  for (auto* m : {add, twice, outerAdd}) m->order = &order;
  auto* inner = s.Create<DerivedObject>();
  inner->objRef = base;
  inner->modifiers = {twice, add};
  auto* outer = s.Create<DerivedObject>();
  outer->objRef = inner;
  outer->modifiers = {outerAdd};
  SceneNode* node = s.CreateNode("stacked");
  node->object = outer;

  Object* result = node->EvalWorldState(0).obj;
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result, base);
  EXPECT_EQ(order, (std::vector<std::string>{"add", "double", "outer-add"}));
  auto* tri = static_cast<TriObject*>(result->ConvertToType(0, Class_ID(TRIOBJ_CLASS_ID, 0)));
  EXPECT_EQ(tri->GetMesh().verts[0], Point3(5, 0, 0));  // ((1 + 1) * 2) + 1
  EXPECT_EQ(base->mesh.verts[0], Point3(1, 0, 0));      // the base mesh is never touched
}

TEST(ScenePipeline, ResultIsCachedPerTimeAndStaysOneObject) {
  Scene s;
  auto* base = Triangle(s);
  auto* timed = s.Create<Recording>();
  timed->add = false;  // z grows with the time
  auto* derived = s.Create<DerivedObject>();
  derived->objRef = base;
  derived->modifiers = {timed};
  SceneNode* node = s.CreateNode("timed");
  node->object = derived;

  Object* first = node->EvalWorldState(10).obj;
  EXPECT_EQ(node->EvalWorldState(10).obj, first);
  EXPECT_EQ(timed->runs, 1);  // the same time is not evaluated again
  Object* later = node->EvalWorldState(20).obj;
  EXPECT_EQ(timed->runs, 2);
  // Kept states stay usable: the node refills its one result object.
  EXPECT_EQ(later, first);
  EXPECT_EQ(static_cast<MeshBase*>(later)->mesh.verts[0], Point3(2, 0, 20));
}

TEST(ScenePipeline, UnchangedPipelinesGiveTheBaseObject) {
  Scene s;
  auto* base = Triangle(s);
  auto* generic = s.Create<scene::GenericModifier>();
  auto* skinElsewhere = s.Create<scene::SkinModifier>();  // applied to some other node
  auto* derived = s.Create<DerivedObject>();
  derived->objRef = base;
  derived->modifiers = {generic, skinElsewhere};
  SceneNode* plain = s.CreateNode("plain");
  plain->object = base;
  SceneNode* stacked = s.CreateNode("stacked");
  stacked->object = derived;
  skinElsewhere->skinnedNode = plain;

  EXPECT_EQ(plain->EvalWorldState(0).obj, base);
  EXPECT_EQ(stacked->EvalWorldState(0).obj, base);
  EXPECT_EQ(s.Root()->EvalWorldState(0).obj, nullptr);
  auto* light = s.Create<scene::LightBase>();
  SceneNode* lamp = s.CreateNode("lamp");
  lamp->object = light;
  EXPECT_EQ(lamp->EvalWorldState(0).obj, light);
  // A stack that refers to itself ends where it loops instead of recursing.
  auto* loop = s.Create<DerivedObject>();
  loop->objRef = loop;
  SceneNode* looped = s.CreateNode("looped");
  looped->object = loop;
  EXPECT_EQ(looped->EvalWorldState(0).obj, nullptr);
  EXPECT_EQ(loop->ConvertToType(0, Class_ID(TRIOBJ_CLASS_ID, 0)), nullptr);
}

TEST(ScenePipeline, VertexKeysAnimateTheMesh) {
  Scene s;
  auto* base = Triangle(s);
  base->vertexKeys = {{0, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {100, {{10, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
  SceneNode* node = s.CreateNode("morph");
  node->object = base;
  struct Case {
    TimeValue t;
    float x;
  };
  for (const Case& c : {Case{-5, 0}, Case{25, 2.5f}, Case{100, 10}, Case{400, 10}}) {
    auto* mesh = static_cast<MeshBase*>(node->EvalWorldState(c.t).obj);
    ASSERT_NE(mesh, base);
    EXPECT_FLOAT_EQ(mesh->mesh.verts[0].x, c.x) << c.t;
    EXPECT_FLOAT_EQ(static_cast<MeshBase*>(base->EvaluateAt(c.t, s))->mesh.verts[0].x, c.x) << c.t;
  }
  EXPECT_EQ(base->EvaluateAt(0, s), base->EvaluateAt(50, s));  // one scene-owned result
}

TEST(ScenePipeline, BonesAndTargetsConvertToSceneOwnedMeshes) {
  Scene s;
  auto* bone = s.Create<scene::BoneBase>();
  auto* target = s.Create<scene::TargetBase>();
  const Class_ID tri(TRIOBJ_CLASS_ID, 0);
  for (Object* object : {static_cast<Object*>(bone), static_cast<Object*>(target)}) {
    ASSERT_TRUE(object->CanConvertToType(tri));
    auto* converted = dynamic_cast<TriObject*>(object->ConvertToType(0, tri));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(object->ConvertToType(160, tri), converted);  // made once, owned by the object
    Mesh& m = converted->GetMesh();
    EXPECT_EQ(m.numVerts, 8);
    EXPECT_EQ(m.numFaces, 12);
    EXPECT_EQ(m.numTVerts, 0);
    // Faces wound outwards: every corner's normal points away from the box's centre.
    Point3 centre = object == bone ? Point3(bone->length / 2, 0, 0) : Point3(0, 0, 0);
    m.buildNormals();
    for (int i = 0; i < m.numVerts; ++i) EXPECT_GT(DotProd(m.getNormal(i), m.verts[i] - centre), 0);
    EXPECT_EQ(object->ConvertToType(0, Class_ID(0x1234, 0)), nullptr);
  }
  // A bone below a modifier stack converts through it.
  auto* derived = s.Create<DerivedObject>();
  derived->objRef = bone;
  EXPECT_EQ(derived->ConvertToType(0, tri), bone->ConvertToType(0, tri));
}

}  // namespace
