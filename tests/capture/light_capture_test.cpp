// Light capture through the scene walk: type, colour bytes, target directions and positions per
// frame as the log and the dump show them, and the model file that carries no light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "log/export_log.h"
#include "tests/capture/bone_test_scene.h"
#include "tests/capture/material_test_scene.h"
#include "tests/support/export_harness.h"

namespace {

// Builds scenes with lights, lets the exporter walk them and checks the captured samples, the log
// and the text dump. LightScene makes lights and targets, with key times given in multiples of
// kTicks, one frame at the rate it sets. Walked prepares an exporter, walks from the root and
// picks the lights out of objectList; its destructor frees them, so the light pointers are good
// only while it lives. The last test runs whole exports instead and compares the model files byte
// by byte.
constexpr int kTicks = 160;

struct LightScene {
  scene::Scene s;
  LightScene() { s.SetFrameRate(30); }

  // Returns the light object so that a test can change it further, such as switching it off. The
  // node is handed back through made when that is not null.
  scene::LightBase* Light(const std::string& name, int type, Color color, Point3 position,
                          scene::SceneNode** made = nullptr) {
    auto* light = s.Create<scene::LightBase>();
    light->type = type;
    light->color = color;
    scene::SceneNode* node = s.CreateNode(name);
    node->object = light;
    s.ControllerOf(node)->position = position;
    if (made) *made = node;
    return light;
  }
  scene::SceneNode* Target(scene::SceneNode* light, Point3 position) {
    // The target is created without a parent, not below the light, so its position is independent
    // of the light's. The link between them is set on the light's node, not on its object.
    scene::SceneNode* target = s.CreateNode(light->name + ".Target");
    target->object = s.Create<scene::TargetBase>();
    s.ControllerOf(target)->position = position;
    light->target = target;
    return target;
  }
};

// The lights a walk of the whole scene captures, in walk order.
struct Walked {
  KvdExp exporter;
  std::vector<LightObject*> lights;
  Walked(scene::Scene& s, int animStart, int animEnd) {
    // The exporter must be given its scene and frame range before the walk, which takes one sample
    // for each frame of that range.
    kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions(animStart, animEnd));
    exporter.WalkNode(s.GetRootNode());
    // The list can hold other kinds of object, so the kind is tested before the cast.
    for (ExportObject* o : exporter.objectList)
      if (o->kind == KIND_LIGHT) lights.push_back(static_cast<LightObject*>(o));
  }
  ~Walked() { exporter.FreeAll(); }
};

std::string DumpOf(LightObject* light) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  light->Dump(stream);
  // The buffer and its size are sure to be up to date only after a flush or close, so the string
  // is built after this call.
  std::fclose(stream);
  std::string out(text, size);
  // The buffer that open_memstream allocates belongs to the caller; the string above already has
  // its own copy.
  std::free(text);
  return out;
}

TEST(LightCapture, AFreeDirectionalLightHasNoDirectionAndAnOffLightNothing) {
  LightScene l;
  scene::SceneNode* sun = nullptr;
  l.Light("sun", DIRECT_LGT, {1, 1, 1}, {1, 2, 3}, &sun);
  // Keys at frames 0 and 1 give the two position lines in the dump below.
  l.s.ControllerOf(sun)->positionKeys = {{0, {1, 2, 3}}, {kTicks, {4, 5, 6}}};
  l.Light("dark", OMNI_LGT, {1, 1, 1}, {0, 0, 0})->on = false;
  kvdtest::LogCapture log;
  Walked walked(l.s, 0, 1);

  ASSERT_EQ(walked.lights.size(), 1u);
  EXPECT_EQ(log.count("Importing Light"), 1);
  // The type line directly follows the import line. The light that is off writes neither, which is
  // why the import line is counted once.
  EXPECT_EQ(log.indexOf("Directional light"), log.indexOf("Importing Light") + 1);
  EXPECT_FALSE(log.contains("Omnidirectional light"));
  // The whole text is compared, spacing included. Having no target shows as a zero direction on
  // both frames.
  EXPECT_EQ(DumpOf(walked.lights[0]),
            "--- OBJECT LIGHT\n"
            "type\t   : light_directionnal\n"
            "color     : 255 255 255animation :  2\n"
            "\t[1.000000 2.000000 3.000000] dir [0.000000 0.000000 0.000000]\n"
            "\t[4.000000 5.000000 6.000000] dir [0.000000 0.000000 0.000000]\n");
}

TEST(LightCapture, ATargetSpotIsOmnidirectionalWithUnitDirectionsTowardsItsTarget) {
  LightScene l;
  scene::SceneNode* spot = nullptr;
  l.Light("spot", SPOT_LGT, {1, 1, 1}, {1, 1, 1}, &spot);
  // From (1,1,1) to (4,5,1) is (3,4,0), of length 5, which gives (0.6, 0.8, 0) at frame 0.
  scene::SceneNode* target = l.Target(spot, {4, 5, 1});
  // At frame 1 the offset is (0,0,-10), so the direction turns to (0,0,-1) although the light
  // itself stands still.
  l.s.ControllerOf(target)->positionKeys = {{0, {4, 5, 1}}, {kTicks, {1, 1, -9}}};
  kvdtest::LogCapture log;
  Walked walked(l.s, 0, 1);

  ASSERT_EQ(walked.lights.size(), 1u);  // the target node is not captured
  EXPECT_EQ(walked.exporter.objectList.size(), 1u);
  const LightObject* light = walked.lights[0];
  // A spot is captured with type 0 and logged as omnidirectional; its aim survives in hasTarget
  // and the sampled directions.
  EXPECT_EQ(light->lightType, 0);
  EXPECT_EQ(light->hasTarget, 1);
  EXPECT_TRUE(log.contains("Omnidirectional light"));
  ASSERT_EQ(light->samples.size(), 2u);
  bonetest::ExpectNear(light->samples[0].position, {1, 1, 1}, 1e-6f, "position");
  bonetest::ExpectNear(light->samples[0].direction, {0.6f, 0.8f, 0}, 1e-6f, "frame 0");
  bonetest::ExpectNear(light->samples[1].direction, {0, 0, -1}, 1e-6f, "frame 1");
}

// A light and its target under parents of their own stand where the scene shows them: positions
// in the scene root's space, as meshes and tags are placed, and the direction between those.
TEST(LightCapture, ALightUnderAParentIsPlacedInTheScenesSpace) {
  LightScene l;
  scene::SceneNode* spot = nullptr;
  l.Light("spot", SPOT_LGT, {1, 1, 1}, {1, 0, 0}, &spot);
  scene::SceneNode* rig = l.s.CreateNode("rig");
  rig->object = l.s.Create<scene::HelperBase>();
  l.s.ControllerOf(rig)->position = {0, 0, 5};
  l.s.ControllerOf(rig)->rotation = Quat::FromAxisAngle({0, 0, 1}, 1.5707963f);
  l.s.ControllerOf(rig)->scale = {2, 2, 2};
  // The light's (1,0,0) now counts in the rig's space: scaled to (2,0,0), turned a quarter about Z
  // to (0,2,0), then moved to (0,2,5).
  l.s.Reparent(spot, rig);
  scene::SceneNode* target = l.Target(spot, {0, 0, 0});
  scene::SceneNode* stand = l.s.CreateNode("stand");
  stand->object = l.s.Create<scene::HelperBase>();
  l.s.ControllerOf(stand)->position = {3, 4, 0};
  // The target sits at the origin of its stand and so at (3,4,0) in the scene. The direction is
  // (3,2,-5) brought to unit length.
  l.s.Reparent(target, stand);
  Walked walked(l.s, 0, 0);

  ASSERT_EQ(walked.lights.size(), 1u);
  const LightSample& sample = walked.lights[0]->samples.at(0);
  const Point3 at = spot->GetNodeTM(0).GetTrans(), towards = target->GetNodeTM(0).GetTrans();
  // Checks the scene's own transform first, so that a mistake in the setup is not taken for one in
  // the capture.
  bonetest::ExpectNear(at, {0, 2, 5}, 1e-5f, "the scene's own answer");
  bonetest::ExpectNear(sample.position, at, 1e-5f, "position");
  bonetest::ExpectNear(sample.direction, (towards - at).Normalize(), 1e-5f, "direction");
}

TEST(LightCapture, ColourComponentsBecomeBytesThatWrap) {
  // Components are scaled by 255 and kept to one byte. A half is 127.5 and comes out as 128, 0.1
  // is 25.5 and gives 26, and 1.2 is 306, which wraps to 306 - 256 = 50 instead of stopping at
  // 255.
  const struct {
    Color color;
    std::uint32_t red, green, blue;
  } cases[] = {{{1, 1, 1}, 255, 255, 255}, {{1, 0.5f, 0}, 255, 128, 0}, {{1.2f, 0, 0.1f}, 50, 0, 26}};
  for (const auto& c : cases) {
    LightScene l;
    l.Light("lamp", OMNI_LGT, c.color, {});
    Walked walked(l.s, 0, 0);
    ASSERT_EQ(walked.lights.size(), 1u);
    // Red sits in the lowest byte, then green, then blue, and the top byte stays zero.
    const std::uint32_t color = walked.lights[0]->color;
    EXPECT_EQ(color & 0xff, c.red) << c.color.r;
    EXPECT_EQ((color >> 8) & 0xff, c.green) << c.color.g;
    EXPECT_EQ((color >> 16) & 0xff, c.blue) << c.color.b;
    EXPECT_EQ(color >> 24, 0u);
  }
}

TEST(LightCapture, ATargetOnTheLightGivesNoDirectionRatherThanNotANumber) {
  LightScene l;
  scene::SceneNode* spot = nullptr;
  l.Light("spot", SPOT_LGT, {1, 1, 1}, {2, 2, 2}, &spot);
  // The offset to the target has no length, so dividing by that length would give NaN.
  l.Target(spot, {2, 2, 2});
  Walked walked(l.s, 0, 0);
  ASSERT_EQ(walked.lights.size(), 1u);
  ASSERT_EQ(walked.lights[0]->samples.size(), 1u);
  // Exact comparison is enough here: a NaN equals nothing, so it would fail.
  EXPECT_EQ(walked.lights[0]->samples[0].direction, Point3(0, 0, 0));
  EXPECT_NE(DumpOf(walked.lights[0]).find("dir [0.000000 0.000000 0.000000]"), std::string::npos);
}

TEST(LightCapture, LightsReachNoFile) {
  // Separate directories let both exports use the same file name.
  kvdtest::TempDir plainDir, litDir;
  auto build = [](scene::Scene& s, bool withLights) {
    s.SetFrameRate(30);
    materialtest::AddMeshNode(s, "box", s.Create<scene::StandardMaterial>(), materialtest::Cube(s));
    // Both scenes get the same box, and the lamp is added after it, so the light is the one
    // difference between them.
    if (!withLights) return;
    scene::SceneNode* node = s.CreateNode("lamp");
    node->object = s.Create<scene::LightBase>();
  };
  scene::Scene plain, lit;
  build(plain, false);
  build(lit, true);
  const std::string a = plainDir.file("model.kvd"), b = litDir.file("model.kvd");
  ASSERT_TRUE(kvdtest::RunExport(plain, kvdtest::DefaultOptions(0, 2), a).modelWritten);
  // Capture starts after the plain export, so the import line found below must come from the lit
  // scene. Without that line, equal files could simply mean that the light was missed.
  kvdtest::LogCapture log;
  ASSERT_TRUE(kvdtest::RunExport(lit, kvdtest::DefaultOptions(0, 2), b).modelWritten);
  EXPECT_TRUE(log.contains("Importing Light"));
  std::vector<std::uint8_t> plainBytes, litBytes;
  std::string error;
  ASSERT_TRUE(ReadFileBytes(a, &plainBytes, &error)) << error;
  ASSERT_TRUE(ReadFileBytes(b, &litBytes, &error)) << error;
  EXPECT_EQ(plainBytes, litBytes);
}

}  // namespace
