// A .kvscene that uses every feature of the format builds the scene it describes, as the plug-in
// sees it through the host interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/expect_near.h"
#include "host/lights.h"
#include "host/materials.h"
#include "host/skin.h"
#include "scene/scene_loader.h"

namespace {

// 25 frames a second: 192 ticks a frame.
const char kEveryFeature[] = R"({
  // Comments are allowed.
  "version": 1,
  "frameRate": 25,
  "animationRange": [10, 40],
  "materials": [
    {"name": "Skin", "type": "standard", "diffuse": "textures/skin.png",
     "reflection": {"type": "bitmap", "file": "/abs/env.tga", "name": "Env"},
     "maps": {"2": {"type": "other", "classId": ["0x0000ABCD", 7], "name": "Noise"}}},
    {"name": "Multi", "type": "multi", "subMaterials": ["Skin", null, {"name": "Inner", "type": "other"}]},
    {"name": "Glass", "type": "other", "classId": [655953908, "0x329b106e"]}
  ],
  "nodes": [
    {"name": "Body",
     "transform": {"position": [1, 2, 3], "rotation": {"euler": [0, 0, 90]}, "scale": 2},
     "objectOffset": {"position": [0, 0, 5], "rotation": [0, 0, 1, 0], "scale": [1, 2, 3],
                      "scaleAxes": {"axis": [1, 0, 0], "angle": 90}},
     "visibility": [{"frame": 0, "value": 0}, {"frame": 10, "value": 1}],
     "selected": true,
     "properties": ["lod = 1", "shadow = on"],
     "material": "Skin",
     "object": {"type": "mesh",
                "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],
                "faces": [[0, 1, 2], [2, 1, 3]],
                "smoothingGroups": [1, 4],
                "textureVertices": [[0, 0], [1, 0], [0, 1], [1, 1, 0.5], [0.5, 0.5]],
                "textureFaces": [[0, 1, 2], [2, 4, 3]],
                "colors": [[1, 0, 0], [0, 1, 0]],
                "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]],
                "vertexKeys": [{"frame": 0, "value": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]},
                               {"frame": 20, "value": [[0, 0, 2], [1, 0, 2], [0, 1, 2], [1, 1, 2]]}]},
     "modifierStacks": [
       [{"type": "generic", "name": "Bend", "classId": "0x00000014"},
        {"type": "skin", "name": "MySkin", "bones": ["Pelvis", "Spine"],
         "points": [[[0, 1.0], [1, 0.5]], [[0, 0.5], [1, 0.5]], [[-1, 0.25]], []]}],
       [{"type": "generic", "name": "Edit Poly"}]
     ],
     "children": [
       {"name": "tag_hand", "hidden": true, "properties": "slot = 1",
        "transform": {"matrices": [{"frame": 0, "value": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]},
                                   {"frame": 5, "value": [[0, 1, 0], [-1, 0, 0], [0, 0, 1], [4, 5, 6]]}]},
        "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}}
     ]},
    {"name": "Pelvis", "transform": {"classId": "0x9156", "position": [0, 0, 10]},
     "object": {"type": "helper"},
     "children": [
       {"name": "Spine", "transform": {"classId": [37204, 0],
                                       "rotationKeys": [{"frame": 0, "value": [0, 0, 0, 1]},
                                                        {"frame": 10, "value": {"axis": [0, 0, 1], "angle": 90}}]},
        "object": {"type": "bone", "length": 12, "width": 3},
        "modifiers": [{"type": "generic", "name": "Flex"}]}
     ]},
    {"name": "Footsteps", "transform": {"classId": 12305, "positionKeys": [{"frame": 0, "value": [0, 0, 0]},
                                                                        {"frame": 10, "value": [10, 0, 0]}]},
     "object": {"type": "helper", "classId": [1, 2]}},
    {"name": "Sun", "target": "Sun.Target", "material": "Multi",
     "object": {"type": "light", "lightType": "directional", "on": false, "color": [1, 0.5, 0], "intensity": 2,
                "colorKeys": [{"frame": 0, "value": [0, 0, 0]}, {"frame": 10, "value": [1, 1, 1]}]}},
    {"name": "Sun.Target", "object": {"type": "target"}},
    {"name": "Fill", "object": {"type": "light"}, "material": "Glass"},
    {"name": "Camera01", "object": {"type": "camera", "fov": 90}},
    {"name": "Spline", "object": {"type": "geometry", "classId": ["0xa", 0]},
     "material": {"name": "Skin", "diffuse": "other.png"}}
  ]
})";

// The host calls take times in ticks while the scene text counts frames, so the tests multiply by
// this: frame 5 is 5 * 192 = 960.
constexpr int kTicks = 192;

using kvdtest::ExpectNear;

// Parses the scene text afresh for each test, since gtest builds a new fixture object per test.
// The frame rate lives outside the scene, in a process-wide setting, so the fixture also saves it
// and puts it back; otherwise later tests would count 192 ticks to a frame.
class KvSceneLoader : public testing::Test {
 protected:
  void SetUp() override {
    // Must be read before the parse, which sets the ticks per frame from the file's frameRate;
    // read afterwards it would hold 192 and TearDown would restore nothing.
    previousTicks = GetTicksPerFrame();
    std::string error;
    // The second argument is the directory that relative bitmap paths are joined to, as the
    // material test checks; nothing is read from disk for the scene text itself.
    loaded = scene::ParseKvScene(kEveryFeature, "/scenes/hero", "every.kvscene", &error);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the scene
    // without checking it again. TearDown still runs.
    ASSERT_NE(loaded, nullptr) << error;
  }
  void TearDown() override { SetTicksPerFrame(previousTicks); }

  // Looks a node up anywhere in the tree, not just at the top level. It uses EXPECT because
  // gtest's ASSERT macros need a function returning void; an unknown name is reported and null is
  // returned.
  INode* Node(const std::string& name) {
    INode* node = loaded->FindNode(name);
    EXPECT_NE(node, nullptr) << name;
    return node;
  }

  // The tests keep plain pointers into this scene, so it has to live until the test body ends.
  std::unique_ptr<scene::Scene> loaded;
  // The initial value is a placeholder; SetUp overwrites it before anything can fail.
  int previousTicks = 160;
};

// Frame numbers become ticks on loading: the range 10 to 40 turns into 1920 to 7680.
TEST_F(KvSceneLoader, TimeAndTreeAreThoseOfTheFile) {
  EXPECT_EQ(GetTicksPerFrame(), kTicks);
  EXPECT_EQ(loaded->GetAnimRange().Start(), 10 * kTicks);
  EXPECT_EQ(loaded->GetAnimRange().End(), 40 * kTicks);

  INode* root = loaded->GetRootNode();
  const char* const topLevel[] = {"Body",       "Pelvis", "Footsteps", "Sun",
                                  "Sun.Target", "Fill",   "Camera01",  "Spline"};
  // Nested nodes do not count here: tag_hand and Spine sit under their parents, while Sun.Target
  // is a top-level node of its own although Sun refers to it. A fatal check, because the loop
  // below indexes the children.
  ASSERT_EQ(root->NumberOfChildren(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(root->GetChildNode(i)->GetName(), topLevel[i]);
  ASSERT_EQ(Node("Body")->NumberOfChildren(), 1);
  EXPECT_STREQ(Node("Body")->GetChildNode(0)->GetName(), "tag_hand");
  EXPECT_EQ(Node("Spine")->GetParentNode(), Node("Pelvis"));
}

// Reads each node property at times where a wrong convention would show: row vectors multiplied
// from the left, ticks instead of frames, and world matrices where the file gives local ones.
TEST_F(KvSceneLoader, NodesCarryTransformsFlagsAndTexts) {
  // Scale 2, then 90 degrees about Z, then the position: (1, 0, 0) goes to (0, 2, 0) + (1, 2, 3).
  INode* body = Node("Body");
  ExpectNear(Point3(1, 0, 0) * body->GetNodeTM(0), Point3(1, 4, 3), "Body");
  // The object offset is reported apart from the node's matrix, which is why the 5 in z does not
  // appear in the point checked above.
  ExpectNear(body->GetObjOffsetPos(), Point3(0, 0, 5), "offset position");
  // A list of four numbers is a quaternion in x, y, z, w order, so [0, 0, 1, 0] is a half turn
  // about Z with z = 1.
  EXPECT_NEAR(body->GetObjOffsetRot().z, 1.0f, 1e-6f);
  ExpectNear(body->GetObjOffsetScale().s, Point3(1, 2, 3), "offset scale");
  // The scale axes are given as 90 degrees about X, and a quaternion holds the sine of the half
  // angle: sin 45 = 0.7071.
  EXPECT_NEAR(body->GetObjOffsetScale().q.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_FLOAT_EQ(body->GetVisibility(0), 0.0f);
  // Visibility is blended between keys: value 0 at frame 0 and 1 at frame 10 give 0.5 at frame 5.
  EXPECT_FLOAT_EQ(body->GetVisibility(5 * kTicks), 0.5f);
  EXPECT_FLOAT_EQ(body->GetVisibility(10 * kTicks), 1.0f);
  EXPECT_TRUE(body->Selected());
  EXPECT_FALSE(body->IsHidden());
  TSTR text;
  body->GetUserPropBuffer(text);
  // A list of properties is joined with CR LF between the entries and none at the end; a single
  // string, as on tag_hand, is taken as it is.
  EXPECT_EQ(std::string(text), "lod = 1\r\nshadow = on");

  INode* tag = Node("tag_hand");
  EXPECT_TRUE(tag->IsHidden());
  EXPECT_FALSE(tag->Selected());
  tag->GetUserPropBuffer(text);
  EXPECT_EQ(std::string(text), "slot = 1");
  // The rows are the three axes and then the translation, in the order of the file's matrix for
  // frame 5.
  Matrix3 turned(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(4, 5, 6));
  // GetNodeTM gives the world matrix, local times parent with row vectors, so multiplying by the
  // parent's inverse on the right leaves the local matrix from the file. Body's scale, turn and
  // position would otherwise be mixed in.
  EXPECT_TRUE((tag->GetNodeTM(5 * kTicks) * Inverse(body->GetNodeTM(5 * kTicks))).Equals(turned, 1e-5f));
  // Past the last matrix key the value is held, so frame 9 still shows the matrix of frame 5.
  EXPECT_TRUE((tag->GetNodeTM(9 * kTicks) * Inverse(body->GetNodeTM(9 * kTicks))).Equals(turned, 1e-5f));

  // Keys: linear positions, spherical rotations.
  ExpectNear(Node("Footsteps")->GetNodeTM(5 * kTicks).GetTrans(), Point3(5, 0, 0), "Footsteps");
  // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the parent Pelvis, standing at z = 10,
  // lifts it to (0, 1, 10).
  ExpectNear(Point3(1, 0, 0) * Node("Spine")->GetNodeTM(10 * kTicks), Point3(0, 1, 10), "Spine at 10");
  ExpectNear(Point3(1, 0, 0) * Node("Spine")->GetNodeTM(5 * kTicks),
             Point3(std::sqrt(0.5f), std::sqrt(0.5f), 10), "Spine at 5");

  // Controller classes as the exporter asks for them: biped root, biped slave, footprints.
  EXPECT_EQ(Node("Pelvis")->GetTMController()->ClassID(), Class_ID(BIPBODY_CONTROL_CLASS_ID, 0));
  // Class ids come in several spellings: a hex string for Pelvis, a pair for Spine and a plain
  // number for Footsteps. Where one number is given, the second half of the id is 0.
  EXPECT_EQ(Node("Spine")->GetTMController()->ClassID(), Class_ID(BIPSLAVE_CONTROL_CLASS_ID, 0));
  EXPECT_EQ(Node("Footsteps")->GetTMController()->ClassID(), Class_ID(FOOTPRINT_CLASS_ID, 0));
  // Sun states no transform at all and still gets a controller, of the ordinary
  // position/rotation/scale class.
  EXPECT_EQ(Node("Sun")->GetTMController()->ClassID(), Class_ID(PRS_CONTROL_CLASS_ID, 0));
  // Sun stands before Sun.Target in the file, so a target name must also resolve to a node that
  // comes later.
  EXPECT_EQ(Node("Sun")->GetTarget(), Node("Sun.Target"));
  EXPECT_EQ(Node("Fill")->GetTarget(), nullptr);
}

// Checks the arrays on the base mesh rather than on the evaluated one, so that the values compared
// are those the loader stored.
TEST_F(KvSceneLoader, MeshesKeepTheirArraysAndKeys) {
  INode* body = Node("Body");
  auto* tri =
      static_cast<TriObject*>(body->EvalWorldState(0).obj->ConvertToType(0, Class_ID(TRIOBJ_CLASS_ID, 0)));
  ASSERT_NE(tri, nullptr);
  // The base object, below both stacks.
  auto* outer = static_cast<IDerivedObject*>(body->GetObjectRef());
  // Each list in modifierStacks becomes a derived object of its own. The first list is the
  // outermost, so two steps down lead to the mesh.
  auto* inner = static_cast<IDerivedObject*>(outer->GetObjRef());
  Mesh& mesh = static_cast<TriObject*>(inner->GetObjRef())->GetMesh();
  ASSERT_EQ(mesh.numVerts, 4);
  ASSERT_EQ(mesh.numFaces, 2);
  EXPECT_EQ(mesh.faces[1].v[0], 2u);
  EXPECT_EQ(mesh.faces[1].v[2], 3u);
  EXPECT_EQ(mesh.faces[1].smGroup, 4u);
  ASSERT_EQ(mesh.numTVerts, 5);
  ExpectNear(mesh.tVerts[3], Point3(1, 1, 0.5f), "texture vertex 3");
  ASSERT_EQ(mesh.tvFace.size(), 2u);
  // Texture faces index their own array. Vertex 1 uses texture vertex 1 in the first face and 4 in
  // the second, so the two index sets must not be merged.
  EXPECT_EQ(mesh.tvFace[1].t[1], 4u);
  ASSERT_EQ(mesh.numCVerts, 2);  // fewer colours than vertices stay so
  ExpectNear(mesh.vertCol[1], Point3(0, 1, 0), "colour 1");
  EXPECT_TRUE(mesh.hasAuthoredNormals());

  // Vertex keys blend linearly: halfway up at frame 10. Tags without texture vertices have none.
  auto* base = static_cast<scene::MeshBase*>(inner->GetObjRef());
  ASSERT_EQ(base->vertexKeys.size(), 2u);
  EXPECT_EQ(base->vertexKeys[1].time, 20 * kTicks);
  ExpectNear(base->vertexKeys[1].value[3], Point3(1, 1, 2), "vertex key");
  // tag_hand has no modifiers, so its object reference is the mesh itself, with no derived object
  // to step through.
  Mesh& tagMesh = static_cast<TriObject*>(Node("tag_hand")->GetObjectRef())->GetMesh();
  EXPECT_EQ(tagMesh.numTVerts, 0);
  EXPECT_EQ(tagMesh.numCVerts, 0);
}

// Compares class ids, and whether an object can be turned into triangles, for one node of each
// kind.
TEST_F(KvSceneLoader, ObjectsHaveTheirClasses) {
  struct ObjectCase {
    const char* node;
    SClass_ID superClass;
    Class_ID classId;
    bool triangles;
  };
  // Footsteps and Spline carry class ids from the file, which replace the default of their type;
  // the other rows expect the defaults. The light's class follows its lightType, and Fill, which
  // names none, is an omni light.
  const ObjectCase cases[] = {
      {"tag_hand", GEOMOBJECT_CLASS_ID, Class_ID(TRIOBJ_CLASS_ID, 0), true},
      {"Pelvis", HELPER_CLASS_ID, Class_ID(DUMMY_CLASS_ID, 0), false},
      {"Footsteps", HELPER_CLASS_ID, Class_ID(1, 2), false},
      {"Sun", LIGHT_CLASS_ID, Class_ID(0x1013, 0), false},
      {"Sun.Target", GEOMOBJECT_CLASS_ID, Class_ID(TARGET_CLASS_ID, 0), true},
      {"Fill", LIGHT_CLASS_ID, Class_ID(0x1011, 0), false},
      {"Camera01", CAMERA_CLASS_ID, Class_ID(0x1001, 0), false},
      {"Spline", GEOMOBJECT_CLASS_ID, Class_ID(0xA, 0), false},
  };
  for (const ObjectCase& c : cases) {
    Object* object = Node(c.node)->GetObjectRef();
    ASSERT_NE(object, nullptr) << c.node;
    EXPECT_EQ(object->SuperClassID(), c.superClass) << c.node;
    EXPECT_EQ(object->ClassID(), c.classId) << c.node;
    EXPECT_EQ(object->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0)) != 0, c.triangles) << c.node;
  }
  // A bone below a modifier: the stack first, the bone object under it.
  auto* spine = static_cast<IDerivedObject*>(Node("Spine")->GetObjectRef());
  ASSERT_EQ(spine->SuperClassID(), GEN_DERIVOB_CLASS_ID);
  EXPECT_STREQ(spine->GetModifier(0)->GetName(), "Flex");
  // dynamic_cast yields null for an object of another type, which lets the next line check the
  // type before the fields are read.
  auto* bone = dynamic_cast<scene::BoneBase*>(spine->GetObjRef());
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->ClassID(), BONE_OBJ_CLASSID);
  EXPECT_FLOAT_EQ(bone->length, 12);
  EXPECT_FLOAT_EQ(bone->width, 3);
  // The file gives the field of view in degrees and the object keeps radians: 90 becomes pi / 2.
  EXPECT_NEAR(static_cast<scene::CameraBase*>(Node("Camera01")->GetObjectRef())->fov, 1.5707963f, 1e-6f);

  // Lights: type, switch, colour keys and intensity.
  LightState state;
  Interval valid = FOREVER;
  auto* sun = static_cast<GenLight*>(Node("Sun")->GetObjectRef());
  // Frame 5 lies between the black key at 0 and the white one at 10. The fixed colour has red 1,
  // so a red of 0.5 shows that the keys take its place.
  ASSERT_EQ(sun->EvalLightState(5 * kTicks, valid, &state), REF_SUCCEED);
  EXPECT_EQ(state.type, DIRECT_LGT);
  EXPECT_FALSE(state.on);
  EXPECT_FLOAT_EQ(state.color.r, 0.5f);  // the keys, halfway
  // Intensity is kept apart from the colour; multiplied in, it would have made the red above 1.
  EXPECT_FLOAT_EQ(state.intens, 2.0f);
  auto* fill = static_cast<GenLight*>(Node("Fill")->GetObjectRef());
  // The same state is filled again, so these values must replace Sun's. Fill gives no settings and
  // comes out switched on with full red.
  ASSERT_EQ(fill->EvalLightState(0, valid, &state), REF_SUCCEED);
  EXPECT_EQ(state.type, OMNI_LGT);
  EXPECT_TRUE(state.on);
  EXPECT_FLOAT_EQ(state.color.r, 1.0f);
}

// Follows Body's stacks from the outside in, then reads the skin through the interface the
// exporter would use.
TEST_F(KvSceneLoader, ModifierStacksAndSkin) {
  INode* body = Node("Body");
  auto* outer = static_cast<IDerivedObject*>(body->GetObjectRef());
  ASSERT_EQ(outer->SuperClassID(), GEN_DERIVOB_CLASS_ID);
  ASSERT_EQ(outer->NumModifiers(), 2);
  EXPECT_STREQ(outer->GetModifier(0)->GetName(), "Bend");
  EXPECT_EQ(outer->GetModifier(0)->ClassID(), Class_ID(0x14, 0));
  EXPECT_STREQ(outer->GetModifier(1)->GetName(), "MySkin");
  // The file gives this modifier no class id; it follows from the type "skin".
  EXPECT_EQ(outer->GetModifier(1)->ClassID(), SKIN_CLASSID);
  auto* inner = static_cast<IDerivedObject*>(outer->GetObjRef());
  ASSERT_EQ(inner->SuperClassID(), GEN_DERIVOB_CLASS_ID);
  ASSERT_EQ(inner->NumModifiers(), 1);
  EXPECT_STREQ(inner->GetModifier(0)->GetName(), "Edit Poly");
  EXPECT_EQ(inner->GetObjRef()->ClassID(), Class_ID(TRIOBJ_CLASS_ID, 0));

  Modifier* modifier = outer->GetModifier(1);
  auto* skin = static_cast<ISkin*>(modifier->GetInterface(I_SKIN));
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->GetNumBones(), 2);
  // Bone indices follow the order of the "bones" list, and the weights refer to them by that
  // index. Both nodes come after Body in the file, so the names are resolved once they exist.
  EXPECT_EQ(skin->GetBone(0), Node("Pelvis"));
  EXPECT_EQ(skin->GetBone(1), Node("Spine"));
  // Weights belong to the node that carries the modifier; asking for a bone's node gives null.
  EXPECT_EQ(skin->GetContextInterface(Node("Pelvis")), nullptr);
  ISkinContextData* data = skin->GetContextInterface(body);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetNumPoints(), 4);
  ASSERT_EQ(data->GetNumAssignedBones(0), 2);
  EXPECT_EQ(data->GetAssignedBone(0, 1), 1);
  // Each entry is a pair of bone index and weight. Weights are not normalised: vertex 0 has 1.0
  // and 0.5, and scaling them to a sum of 1 would give 0.333 here.
  EXPECT_FLOAT_EQ(data->GetBoneWeight(0, 1), 0.5f);
  // A bone index of -1 is passed through with its weight, so code reading the skin has to check
  // for it before calling GetBone.
  EXPECT_EQ(data->GetAssignedBone(2, 0), -1);
  EXPECT_FLOAT_EQ(data->GetBoneWeight(2, 0), 0.25f);
  EXPECT_EQ(data->GetNumAssignedBones(3), 0);

  // Without a bind pose in the file, the scene at frame 0 is the bind pose.
  Matrix3 bind;
  ASSERT_EQ(skin->GetBoneInitTM(Node("Spine"), bind), 0);
  EXPECT_TRUE(bind.Equals(Node("Spine")->GetNodeTM(0)));
  // For the skinned mesh the bind matrix is the object matrix, which includes the object offset;
  // Body's offset makes it differ from the node matrix used for bones.
  ASSERT_EQ(skin->GetBoneInitTM(body, bind, true), 0);
  EXPECT_TRUE(bind.Equals(body->GetObjectTM(0)));
  modifier->ReleaseInterface(I_SKIN, skin);
}

// The bone stands at z = 7 while its bind matrix says 3, so the result tells whether the file's
// pose or the frame 0 scene was used.
TEST(KvSceneBindPose, GivenMatricesAreKept) {
  std::string error;
  auto loaded = scene::ParseKvScene(R"({"nodes": [
      {"name": "B", "transform": {"position": [0, 0, 7]}},
      {"name": "M", "object": {"type": "mesh"}, "modifiers": [{"type": "skin", "bones": ["B"],
        "bindPose": {"bones": [[[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 3]]]}}]}]})",
                                    "", "pose.kvscene", &error);
  ASSERT_NE(loaded, nullptr) << error;
  INode* mesh = loaded->FindNode("M");
  auto* skin = static_cast<ISkin*>(
      static_cast<IDerivedObject*>(mesh->GetObjectRef())->GetModifier(0)->GetInterface(I_SKIN));
  Matrix3 bind;
  ASSERT_EQ(skin->GetBoneInitTM(loaded->FindNode("B"), bind), 0);
  EXPECT_EQ(bind.GetTrans(), Point3(0, 0, 3));
  ASSERT_EQ(skin->GetBoneInitTM(mesh, bind, true), 0);
  EXPECT_TRUE(bind.IsIdentity());  // not given: the mesh where it stands at frame 0
}

// Compares pointers as well as names, because a material referred to by name must be one shared
// object.
TEST_F(KvSceneLoader, MaterialsAndMapsAreSharedByName) {
  Mtl* skin = Node("Body")->GetMtl();
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->ClassID(), Class_ID(DMTL_CLASS_ID, 0));
  EXPECT_EQ(std::string(skin->GetName()), "Skin");
  auto* diffuse = skin->GetSubTexmap(ID_DI);
  ASSERT_NE(diffuse, nullptr);
  ASSERT_EQ(diffuse->ClassID(), Class_ID(BMTEX_CLASS_ID, 0));
  // A relative file name is joined to the scene's directory; the absolute one of the reflection
  // map stays as written.
  EXPECT_STREQ(static_cast<BitmapTex*>(diffuse)->GetMapName(), "/scenes/hero/textures/skin.png");
  // A map without a name of its own takes the file name, without the directories.
  EXPECT_EQ(std::string(diffuse->GetName()), "skin.png");
  auto* reflection = skin->GetSubTexmap(ID_RL);
  ASSERT_NE(reflection, nullptr);
  EXPECT_STREQ(static_cast<BitmapTex*>(reflection)->GetMapName(), "/abs/env.tga");
  EXPECT_EQ(std::string(reflection->GetName()), "Env");
  // Numeric keys under "maps" are slot numbers: "2" fills the specular slot, alongside the slots
  // that have names in the format.
  Texmap* specular = skin->GetSubTexmap(ID_SP);
  ASSERT_NE(specular, nullptr);
  EXPECT_EQ(specular->ClassID(), Class_ID(0xABCD, 7));
  EXPECT_EQ(skin->GetSubTexmap(ID_AM), nullptr);

  Mtl* multi = Node("Sun")->GetMtl();
  EXPECT_EQ(multi->ClassID(), Class_ID(MULTI_CLASS_ID, 0));
  ASSERT_EQ(multi->NumSubMtls(), 3);
  EXPECT_EQ(multi->GetSubMtl(0), skin);  // the same material, not a copy
  // A null entry keeps its place in the list, so "Inner" stays at index 2 and sub-material numbers
  // still match.
  EXPECT_EQ(multi->GetSubMtl(1), nullptr);
  EXPECT_EQ(std::string(multi->GetSubMtl(2)->GetName()), "Inner");
  // The pair mixes spellings: decimal 655953908 is 0x27190ff4, and the second half is a hex
  // string.
  EXPECT_EQ(Node("Fill")->GetMtl()->ClassID(), Class_ID(0x27190ff4, 0x329b106e));

  // A material written in place is another material, even under the same name.
  Mtl* other = Node("Spline")->GetMtl();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, skin);
  EXPECT_EQ(std::string(other->GetName()), "Skin");
  EXPECT_STREQ(static_cast<BitmapTex*>(other->GetSubTexmap(ID_DI))->GetMapName(), "/scenes/hero/other.png");
  EXPECT_EQ(Node("Pelvis")->GetMtl(), nullptr);
}

}  // namespace
