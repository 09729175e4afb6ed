// A take of a file that names no frame rate (glTF) is sampled at the usual rate its key times fall
// on, 30 where 30 fits, and its range starts at its first key; the same through both readers. A
// rate given on the command line still chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/scene_loader.h"
#include "tests/scene/gltf_fixture.h"
#include "tests/support/export_harness.h"

namespace {

struct RateCase {
  const char* what;
  std::vector<float> seconds;  // the key times of the take's one moving node
  int rate;                    // frames a second it is sampled at
  int keyRate;                 // the rate the keys name, 0 for none
  int first, last;             // its range, in frames of that rate
};

const RateCase kCases[] = {
    {"Blender's glTF at 24, from its frame 1", {1 / 24.f, 2 / 24.f, 13 / 24.f, 25 / 24.f}, 24, 24, 1, 25},
    {"whole seconds fit every rate: 30", {0, 1, 2}, 30, 30, 0, 60},
    {"at 30 from 0", {0, 1 / 30.f, 11 / 30.f}, 30, 30, 0, 11},
    {"at 25", {0, 0.04f, 0.48f, 1.2f}, 25, 25, 0, 30},
    {"at 60, which 30 does not fit", {0, 1 / 60.f, 7 / 60.f}, 60, 60, 0, 7},
    {"at 48", {1 / 48.f, 5 / 48.f}, 48, 48, 1, 5},
    {"late keys of a long take at 24", {3000 / 24.f, 3001 / 24.f, 86399 / 24.f}, 24, 24, 3000, 86399},
    {"no usual rate: 30, from the first key's frame", {0.013f, 0.5f, 0.9f}, 30, 0, 0, 27},
};

// One triangle whose node moves along x at the key times.
void WriteMover(const std::string& path, const std::vector<float>& seconds) {
  kvdtest::GltfFixture gltf;
  gltf.document["meshes"] = {{{"primitives",
                               {{{"attributes",
                                  {{"POSITION", gltf.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")},
                                   {"TEXCOORD_0", gltf.Floats({0, 0, 1, 0, 0, 1}, "VEC2")}}},
                                 {"indices", gltf.Shorts({0, 1, 2})}}}}}};
  gltf.document["nodes"] = {{{"name", "Mover"}, {"mesh", 0}}};
  gltf.document["scenes"][0]["nodes"] = {0};
  std::vector<float> moves;
  for (std::size_t k = 0; k < seconds.size(); ++k) moves.insert(moves.end(), {float(k), 0, 0});
  gltf.document["animations"] = {
      {{"name", "move"},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}},
       {"samplers", {{{"input", gltf.Floats(seconds, "SCALAR")}, {"output", gltf.Floats(moves, "VEC3")}}}}}};
  gltf.Write(path);
}

TEST(TakeRate, TheKeysNameTheRateAndTheFirstKeyTheStart) {
  for (scene::GltfReader reader : {scene::GltfReader::kDirect, scene::GltfReader::kAssimp})
    for (const RateCase& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (reader == scene::GltfReader::kDirect ? ", direct" : ", Assimp"));
      kvdtest::TempDir dir;
      WriteMover(dir.file("mover.gltf"), c.seconds);
      scene::LoadOptions load;
      load.gltfReader = reader;
      std::string error;
      std::unique_ptr<scene::Scene> s = scene::LoadScene(dir.file("mover.gltf"), load, &error);
      ASSERT_TRUE(s) << error;
      EXPECT_EQ(s->TicksPerFrame(), TIME_TICKSPERSEC / c.rate);
      EXPECT_EQ(s->fileFrameRate, 0);
      EXPECT_EQ(s->keyFrameRate, c.keyRate);
      EXPECT_EQ(s->GetAnimRange().Start(), c.first * s->TicksPerFrame());
      EXPECT_EQ(s->GetAnimRange().End(), c.last * s->TicksPerFrame());
      ASSERT_EQ(s->takes.size(), 1u);
      EXPECT_EQ(s->take, "move");
      EXPECT_EQ(s->takes[0].startFrame, c.first);
      EXPECT_EQ(s->takes[0].endFrame, c.last);
      EXPECT_EQ(s->takes[0].framesPerSecond, c.rate);

      // A rate given still chooses; the range still starts at the first key.
      load.framesPerSecond = 100;
      load.framesPerSecondGiven = true;
      s = scene::LoadScene(dir.file("mover.gltf"), load, &error);
      ASSERT_TRUE(s) << error;
      EXPECT_EQ(s->TicksPerFrame(), TIME_TICKSPERSEC / 100);
      EXPECT_EQ(s->takes[0].framesPerSecond, 100);
    }
}

}  // namespace
