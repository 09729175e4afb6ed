// Many runs of the command at once, as a build system starts them: into one folder, where their
// textures share a name, every model names the picture it was made with; onto one target, the
// model, its bone file and its texture all come from one run.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_reader.h"
#include "tests/capture/material_test_scene.h"
#include "tests/support/export_harness.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"
#include "tests/support/textured_box_scene.h"

namespace fs = std::filesystem;

namespace {

// The textured quad and two bones in a folder of their own, with wood.png beside them: an 8 x 8
// picture whose blue is `blue`.
void writeScene(const std::string& folder, int blue) {
  fs::create_directories(folder);
  kvdtest::WriteText(folder + "/scene.kvscene", kvdtest::TexturedBoxScene(40));
  ASSERT_TRUE(
      materialtest::WriteImage(folder + "/wood.png", 8, 8, IL_TYPE_UNKNOWN, static_cast<std::uint8_t>(blue)));
}

std::vector<std::string> exportArguments(const std::string& scene, const std::string& model, int last) {
  const std::string to = std::to_string(last);
  return {"export",       scene,    model,       "-q",   "--objects", "--bones",
          "--animations", "--from", "0",         "--to", to,          "--sample-vertex",
          "--bone-from",  "0",      "--bone-to", to,     "--threads", "1"};
}

// Runs every command line at once, each from the folder; their results in order.
std::vector<kvdtest::ProgramRun> runAtOnce(const std::string& folder,
                                           const std::vector<std::vector<std::string>>& commands) {
  std::vector<kvdtest::ProgramRun> runs(commands.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < commands.size(); ++i)
    threads.emplace_back([&, i] {
      kvdtest::ProgramOptions options;
      options.folder = folder;
      options.timeoutSeconds = 300;
      runs[i] = kvdtest::RunKvdexp(commands[i], options);
    });
  for (std::thread& thread : threads) thread.join();
  return runs;
}

// What a written model says of the run that made it: its frame count, its texture's name, and the
// blue of that texture's picture; an error text in place of the name when something is missing.
struct Made {
  int frames = -1;
  std::string texture;
  int blue = -1;
};

Made readModel(const std::string& folder, const std::string& name) {
  Made made;
  Kvd2Model model;
  std::string error;
  if (!ReadKvd2ModelFromPath(folder + "/" + name, &model, &error)) {
    made.texture = "(no model: " + error + ")";
    return made;
  }
  made.frames = model.frameCount;
  if (model.materials.size() == 1) {
    made.texture = materialtest::FixedText(model.materials[0].textureFile);
    const materialtest::LoadedImage image = materialtest::LoadImage(folder + "/" + made.texture);
    if (image.ok && !image.rgba.empty()) made.blue = image.rgba[2];
  }
  FreeKvd2Model(&model);
  return made;
}

TEST(ParallelRuns, RunsIntoOneFolderEachNameTheirOwnPicture) {
  constexpr int kRuns = 32, kRounds = 10;
  kvdtest::TempDir dir;
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < kRuns; ++i) {
    writeScene(dir.file("scene" + std::to_string(i)), i);
    commands.push_back(exportArguments("scene" + std::to_string(i) + "/scene.kvscene",
                                       "out/model" + std::to_string(i) + ".kvd", 2));
  }
  int wrongRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(dir.file("out"));
    fs::create_directories(dir.file("out"));
    const std::vector<kvdtest::ProgramRun> runs = runAtOnce(dir.path(), commands);
    std::set<std::string> textures;
    int wrong = 0;
    for (int i = 0; i < kRuns; ++i) {
      EXPECT_EQ(runs[i].status, 0) << "round " << round << ", run " << i << ": " << runs[i].err;
      const Made made = readModel(dir.file("out"), "model" + std::to_string(i) + ".kvd");
      if (made.blue != i) ++wrong;
      EXPECT_EQ(made.blue, i) << "round " << round << ": model" << i << ".kvd names " << made.texture;
      textures.insert(made.texture);
    }
    // Each picture under a name of its own.
    EXPECT_EQ(textures.size(), std::size_t{kRuns}) << "round " << round;
    EXPECT_TRUE(kvdtest::TemporariesIn(dir.file("out")).empty()) << "round " << round;
    wrongRounds += wrong > 0;
  }
  EXPECT_EQ(wrongRounds, 0) << "rounds with a model naming another's picture, of " << kRounds;
}

TEST(ParallelRuns, RunsOntoOneTargetLeaveOneRunsFiles) {
  constexpr int kRuns = 16, kRounds = 30;
  kvdtest::TempDir dir;
  std::vector<std::vector<std::string>> commands;
  // Run i writes i + 1 frames into the model and the bone file, and a picture of blue i.
  for (int i = 0; i < kRuns; ++i) {
    writeScene(dir.file("scene" + std::to_string(i)), i);
    commands.push_back(exportArguments("scene" + std::to_string(i) + "/scene.kvscene", "out/same.kvd", i));
  }
  fs::create_directories(dir.file("out"));
  int mixedRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<kvdtest::ProgramRun> runs = runAtOnce(dir.path(), commands);
    for (int i = 0; i < kRuns; ++i)
      EXPECT_EQ(runs[i].status, 0) << "round " << round << ", run " << i << ": " << runs[i].err;
    const Made made = readModel(dir.file("out"), "same.kvd");
    Kvd2BoneFile bones;
    std::string error;
    const int boneFrames =
        ReadKvd2BoneFileFromPath(dir.file("out/same.kvdbone"), &bones, &error) ? bones.frameCount : -1;
    const bool oneRun = made.frames >= 1 && boneFrames == made.frames && made.blue == made.frames - 1;
    EXPECT_TRUE(oneRun) << "round " << round << ": model of " << made.frames << " frames naming "
                        << made.texture << " (blue " << made.blue << "), bone file of " << boneFrames
                        << " frames";
    mixedRounds += !oneRun;
    EXPECT_TRUE(kvdtest::TemporariesIn(dir.file("out")).empty()) << "round " << round;
  }
  EXPECT_EQ(mixedRounds, 0) << "rounds with a mixed model, bone file and texture, of " << kRounds;
}

}  // namespace
