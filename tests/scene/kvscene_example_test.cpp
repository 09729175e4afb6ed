// The bundled example, examples/hero.kvscene: it loads, its parts hang together (the tag rides on
// the top bone, the texture seam is there, the skin bends the column), and it exports the model and
// bone files that the README's command promises.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "format/kvd2_reader.h"
#include "host/materials.h"
#include "host/skin.h"
#include "scene/scene_loader.h"
#include "tests/support/export_harness.h"

namespace {

const std::string kExample = std::string(KVDEXP_SOURCE_DIR) + "/examples/hero.kvscene";

class HeroExample : public testing::Test {
 protected:
  void SetUp() override {
    previousTicks = GetTicksPerFrame();
    std::string error;
    hero = scene::LoadScene(kExample, {}, &error);
    ASSERT_NE(hero, nullptr) << error;
  }
  void TearDown() override { SetTicksPerFrame(previousTicks); }
  scene::SceneNode* Node(const std::string& name) {
    scene::SceneNode* node = hero->FindNode(name);
    EXPECT_NE(node, nullptr) << name;
    return node;
  }
  std::unique_ptr<scene::Scene> hero;
  int previousTicks = 160;
};

TEST_F(HeroExample, LoadsWithItsPartsInPlace) {
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(hero->GetAnimRange().Start(), 0);
  EXPECT_EQ(hero->GetAnimRange().End(), 24 * 160);
  EXPECT_EQ(Node("tag_weapon")->GetParentNode(), Node("Hero"));
  EXPECT_EQ(Node("Bone02")->GetParentNode(), Node("Bone01"));
  EXPECT_EQ(Node("Bone03")->GetParentNode(), Node("Bone02"));
  EXPECT_EQ(Node("Spot01")->GetTarget(), Node("Spot01.Target"));
  EXPECT_EQ(Node("Omni01")->GetObjectRef()->SuperClassID(), LIGHT_CLASS_ID);

  // The diffuse bitmap is the image beside the scene file.
  auto* map = static_cast<BitmapTex*>(Node("Hero")->GetMtl()->GetSubTexmap(ID_DI));
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(std::filesystem::equivalent(map->GetMapName(),
                                          std::string(KVDEXP_SOURCE_DIR) + "/examples/hero_diffuse.png"));

  // One skin weight list per vertex, and a seam: some vertex meets two texture vertices.
  auto* stack = static_cast<IDerivedObject*>(Node("Hero")->GetObjectRef());
  Mesh& mesh = static_cast<TriObject*>(stack->GetObjRef())->GetMesh();
  auto* skin = static_cast<ISkin*>(stack->GetModifier(0)->GetInterface(I_SKIN));
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetNumBones(), 3);
  EXPECT_EQ(skin->GetContextInterface(Node("Hero"))->GetNumPoints(), mesh.numVerts);
  stack->GetModifier(0)->ReleaseInterface(I_SKIN, skin);
  std::vector<std::set<unsigned>> texVertsOf(mesh.numVerts);
  for (int f = 0; f < mesh.numFaces; ++f)
    for (int k = 0; k < 3; ++k) texVertsOf[mesh.faces[f].v[k]].insert(mesh.tvFace[f].t[k]);
  int seamVertices = 0;
  for (const auto& set : texVertsOf) seamVertices += set.size() > 1;
  EXPECT_GT(seamVertices, 0);
}

// The tag is keyed to follow the top bone: its position at every frame is the point it marks at
// frame 0, carried by the top bone's motion.
TEST_F(HeroExample, TheTagRidesOnTheTopBone) {
  scene::SceneNode* tag = Node("tag_weapon");
  scene::SceneNode* bone = Node("Bone03");
  Point3 rest = tag->GetNodeTM(0).GetTrans();
  Matrix3 fromRest = Inverse(bone->GetNodeTM(0));
  for (int frame = 0; frame <= 24; ++frame) {
    TimeValue t = frame * 160;
    Point3 carried = rest * fromRest * bone->GetNodeTM(t);
    Point3 keyed = tag->GetNodeTM(t).GetTrans();
    EXPECT_NEAR((carried - keyed).Length(), 0.0f, 2e-3f) << "frame " << frame;
  }
  // And the skinned column bends with the bones: its top leans over by frame 12.
  scene::SceneNode* body = Node("Hero");
  auto top = [&](TimeValue t) {
    Object* evaluated = body->EvalWorldState(t).obj;
    Mesh& mesh =
        static_cast<TriObject*>(evaluated->ConvertToType(t, Class_ID(TRIOBJ_CLASS_ID, 0)))->GetMesh();
    return mesh.verts[mesh.numVerts - 1];  // the top cap's centre
  };
  EXPECT_NEAR(top(0).z, 30.0f, 1e-4f);
  EXPECT_GT(top(12 * 160).x, 10.0f);
  EXPECT_LT(top(12 * 160).z, 25.0f);
}

// What the README's command asks for: objects, bones, skin, animations, vertices per frame.
TEST_F(HeroExample, ExportsTheMeshTheTagAndTheBones) {
  kvdtest::TempDir dir;
  ExportOptions options = kvdtest::DefaultOptions(0, 24);
  options.exportObjects = 1;
  options.exportBones = 1;
  options.exportSkin = 1;
  options.sampleAnimation = 1;
  options.sampleMatrix = 0;
  options.boneAnimStart = 0;
  options.boneAnimEnd = 24;
  kvdtest::ExportRun run = kvdtest::RunExport(*hero, options, dir.file("hero.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_TRUE(run.boneWritten) << run.boneError;

  EXPECT_EQ(run.model.frameCount, 25);
  EXPECT_EQ(run.model.boneCount, 3);
  ASSERT_EQ(run.model.meshes.size(), 1u);
  const Kvd2Mesh& mesh = run.model.meshes[0];
  EXPECT_STREQ(mesh.name, "Hero");
  EXPECT_TRUE(mesh.hasSkin);
  EXPECT_EQ(mesh.vertices.size(), 25u * mesh.vertexCount);
  ASSERT_EQ(run.model.materials.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir.file(run.model.materials[0].textureFile)))
      << run.model.materials[0].textureFile;
  ASSERT_EQ(run.model.tags.size(), 1u);
  EXPECT_STREQ(run.model.tags[0].name, "tag_weapon");
  EXPECT_EQ(run.model.tags[0].properties, "attach = right_hand");
  EXPECT_EQ(run.model.tags[0].positions.size(), 25u * 3);

  ASSERT_EQ(run.bones.boneCount, 3);
  EXPECT_EQ(run.bones.frameCount, 25);
  const char* const names[] = {"Bone01", "Bone02", "Bone03"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(run.bones.bones[i].name, names[i]);
    EXPECT_EQ(run.bones.bones[i].parentIndex, i - 1);
  }
}

}  // namespace
