// Takes through the command: --all-takes writes a model and a bone file per animation of the
// scene file, named after the take and each with its own range; --take and the default export
// one take into MODEL as before; tree lists the takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/scene/gltf_fixture.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

struct TakeCase {
  const char* name;  // as the file names it
  int lastFrame;     // at 30 frames a second
  const char* file;  // the stem --all-takes gives it beside hero.kvd
};

// The second and third clean to one name (letter case aside) and are told apart.
const TakeCase kTakes[] = {
    {"walk", 10, "hero_walk"}, {"run/fast", 5, "hero_run_fast"}, {"Run:fast", 3, "hero_Run_fast_2"}};

// A triangle skinned to Root and its child Arm; each take turns Arm about Z up to its last frame.
void WriteHero(const std::string& path) {
  kvdtest::GltfFixture gltf;
  nlohmann::json primitive = {{"attributes",
                               {{"POSITION", gltf.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")},
                                {"TEXCOORD_0", gltf.Floats({0, 0, 1, 0, 0, 1}, "VEC2")},
                                {"JOINTS_0", gltf.Shorts({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")},
                                {"WEIGHTS_0", gltf.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4")}}},
                              {"indices", gltf.Shorts({0, 1, 2})}};
  gltf.document["meshes"] = {{{"name", "Body"}, {"primitives", {primitive}}}};
  // Column-major inverse binds (Root where it stands, Arm one unit up): Assimp's glTF importer
  // needs them.
  const std::vector<float> inverseBinds = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  gltf.document["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", gltf.Floats(inverseBinds, "MAT4")}}};
  gltf.document["nodes"] = {{{"name", "Body"}, {"mesh", 0}, {"skin", 0}},
                            {{"name", "Root"}, {"children", {2}}},
                            {{"name", "Arm"}, {"translation", {0, 1, 0}}}};
  gltf.document["scenes"][0]["nodes"] = {0, 1};
  gltf.document["animations"] = nlohmann::json::array();
  for (const TakeCase& take : kTakes) {
    std::vector<float> seconds, turns;
    for (int f = 0; f <= take.lastFrame; ++f) {
      seconds.push_back(f / 30.0f);
      const float half = 0.05f * f;
      turns.insert(turns.end(), {0, 0, std::sin(half), std::cos(half)});
    }
    gltf.document["animations"].push_back(
        {{"name", take.name},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}}}},
         {"samplers",
          {{{"input", gltf.Floats(seconds, "SCALAR")}, {"output", gltf.Floats(turns, "VEC4")}}}}});
  }
  gltf.Write(path);
}

class AllTakesCommand : public ::testing::Test {
 protected:
  void SetUp() override { WriteHero(dir.file("hero.gltf")); }

  kvdtest::ProgramRun Export(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"export",  "hero.gltf", "hero.kvd",     "--no-log-window",
                                     "--bones", "--skin",    "--animations", "--sample-vertex"};
    args.insert(args.end(), more.begin(), more.end());
    return kvdtest::RunKvdexpIn(dir.path(), args);
  }

  // The frame counts of a model file and its bone file, -1 where the file is missing or unread.
  std::pair<int, int> FrameCounts(const std::string& stem, const std::string& bones = "") {
    Kvd2Model model;
    Kvd2BoneFile boneFile;
    std::string error;
    const bool modelRead = ReadKvd2ModelFromPath(dir.file(stem + ".kvd"), &model, &error);
    const bool bonesRead =
        ReadKvd2BoneFileFromPath(dir.file((bones.empty() ? stem : bones) + ".kvdbone"), &boneFile, &error);
    return {modelRead ? model.frameCount : -1, bonesRead ? boneFile.frameCount : -1};
  }

  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  kvdtest::TempDir dir;
};

TEST_F(AllTakesCommand, WritesAModelAndABoneFilePerTakeWithItsOwnFrames) {
  const kvdtest::ProgramRun run = Export({"--all-takes"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = {"hero.gltf", "hero.gltf.bin"};
  for (const TakeCase& take : kTakes) {
    EXPECT_EQ(FrameCounts(take.file), std::make_pair(take.lastFrame + 1, take.lastFrame + 1)) << take.name;
    expected.insert(expected.end(), {std::string(take.file) + ".kvd", std::string(take.file) + ".kvdbone"});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

TEST_F(AllTakesCommand, TheAssimpPathGivesTheSameTakes) {
  const kvdtest::ProgramRun run = Export({"--all-takes", "--reader", "assimp"});
  ASSERT_EQ(run.status, 0) << run.err << " signal " << run.signal;
  for (const TakeCase& take : kTakes)
    EXPECT_EQ(FrameCounts(take.file), std::make_pair(take.lastFrame + 1, take.lastFrame + 1)) << take.name;
}

TEST_F(AllTakesCommand, ATypedBoneFileIsMadeOnePerTakeToo) {
  const kvdtest::ProgramRun run = Export({"--all-takes", "--bone-file", "rig.kvdbone"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FrameCounts("hero_walk", "rig_walk"), std::make_pair(11, 11));
  EXPECT_EQ(FrameCounts("hero_run_fast", "rig_run_fast"), std::make_pair(6, 6));
}

// Each take's report and dependency file name that take's own model, none is written over; the
// report asked for lists every take with its files and messages, as a build that declares it needs.
TEST_F(AllTakesCommand, ReportAndDependencyFileAreMadeOnePerTake) {
  const kvdtest::ProgramRun run = Export({"--all-takes", "--report", "run.json", "--depfile", "run.d"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* take : {"walk", "run_fast", "Run_fast_2"}) {
    const std::string model = std::string("hero_") + take + ".kvd";
    std::ifstream report(dir.file(std::string("run_") + take + ".json"));
    ASSERT_TRUE(report) << take;
    const nlohmann::json parsed = nlohmann::json::parse(report);
    EXPECT_NE(parsed.dump().find(model), std::string::npos) << take << ": " << parsed.dump();
    std::ifstream depfile(dir.file(std::string("run_") + take + ".d"));
    const std::string text((std::istreambuf_iterator<char>(depfile)), {});
    EXPECT_EQ(text.find(model + ":") != std::string::npos, true) << take << ": " << text;
  }
  EXPECT_FALSE(fs::exists(dir.file("run.d")));
  std::ifstream whole(dir.file("run.json"));
  ASSERT_TRUE(whole);
  const nlohmann::json report = nlohmann::json::parse(whole);
  EXPECT_EQ(report["exitStatus"], 0);
  ASSERT_EQ(report["takes"].size(), 3u);
  std::set<std::string> listed;
  for (const nlohmann::json& file : report["files"]) listed.insert(file["path"].get<std::string>());
  for (const nlohmann::json& take : report["takes"]) {
    EXPECT_TRUE(take["exported"].get<bool>()) << take;
    const std::string model = take["model"].get<std::string>();
    EXPECT_TRUE(listed.count(model)) << model;
    EXPECT_TRUE(listed.count(model.substr(0, model.size() - 4) + ".kvdbone")) << model;
    EXPECT_TRUE(fs::exists(dir.file(take["report"].get<std::string>()))) << take;
    for (const char* list : {"errors", "warnings"})
      for (const nlohmann::json& message : take[list]) {
        EXPECT_FALSE(message["kind"].get<std::string>().empty()) << message;
        EXPECT_TRUE(message.contains("object")) << message;
      }
  }
}

TEST_F(AllTakesCommand, TakeAndTheDefaultExportOneTakeIntoModel) {
  struct Case {
    std::vector<std::string> choices;
    int frames;
  };
  const Case cases[] = {{{}, 11}, {{"--take", "run/fast"}, 6}, {{"--take", "Run:fast"}, 4}};
  for (const auto& c : cases) {
    const kvdtest::ProgramRun run = Export(c.choices);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FrameCounts("hero"), std::make_pair(c.frames, c.frames))
        << (c.choices.empty() ? "default" : c.choices[1]);
    EXPECT_FALSE(fs::exists(dir.file("hero_walk.kvd")));
  }
}

TEST_F(AllTakesCommand, RefusesTakeWithAllTakes) {
  EXPECT_EQ(Export({"--all-takes", "--take", "walk"}).status, 2);
}

// A pipeline applies one rule to every asset: a file without animation gives its one model,
// under the name given, and says so.
TEST_F(AllTakesCommand, AFileWithoutAnimationGivesItsOneModel) {
  kvdtest::GltfFixture still;
  nlohmann::json primitive = {{"attributes",
                               {{"POSITION", still.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")},
                                {"TEXCOORD_0", still.Floats({0, 0, 1, 0, 0, 1}, "VEC2")}}},
                              {"indices", still.Shorts({0, 1, 2})}};
  still.document["meshes"] = {{{"name", "Plate"}, {"primitives", {primitive}}}};
  still.document["nodes"] = {{{"name", "Plate"}, {"mesh", 0}}};
  still.document["scenes"][0]["nodes"] = {0};
  still.Write(dir.file("still.gltf"));
  const kvdtest::ProgramRun run = kvdtest::RunKvdexpIn(
      dir.path(), {"export", "still.gltf", "still.kvd", "--all-takes", "--animations", "--no-log-window"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("note: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no animation"), std::string::npos) << run.err;
  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(dir.file("still.kvd"), &model, &error)) << error;
  EXPECT_EQ(model.meshCount, 1);
  EXPECT_EQ(model.frameCount, 1);
  int models = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) models += entry.path().extension() == ".kvd";
  EXPECT_EQ(models, 1);
}

TEST_F(AllTakesCommand, TreeListsTheTakesWithTheirRanges) {
  const kvdtest::ProgramRun run = kvdtest::RunKvdexpIn(dir.path(), {"tree", "hero.gltf"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(
                "\nTakes:\n  walk: frames 0 to 10\n  run/fast: frames 0 to 5\n  Run:fast: frames 0 to 3\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
