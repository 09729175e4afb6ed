// The bone file as the host program writes it: alone when object export is off, and not at all
// for a scene without bones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

// Two bone objects, Hand under Arm, so the cases below expect two records; the tagGun mesh is not
// counted as one.
const char* const kWithBones = R"({"version": 1, "frameRate": 30, "animationRange": [0, 4],
 "nodes": [
  {"name": "tagGun", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}},
  {"name": "Arm", "object": {"type": "bone"},
   "children": [{"name": "Hand", "transform": {"position": [10, 0, 0]}, "object": {"type": "bone"}}]}
 ]})";

const char* const kWithoutBones = R"({"version": 1, "frameRate": 30, "animationRange": [0, 4],
 "nodes": [
  {"name": "tagGun", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}}
 ]})";

struct CommandCase {
  const char* what;
  const char* scene;
  std::vector<std::string> choices;
  bool model;
  int bones;  // bone records in the bone file, or -1 for no bone file
};

const CommandCase kCommandCases[] = {
    {"bones without objects", kWithBones, {"--bones", "--no-objects"}, false, 2},
    {"bones and objects", kWithBones, {"--bones", "--objects"}, true, 2},
    {"bones on a scene without any", kWithoutBones, {"--bones", "--objects"}, true, -1},
};

TEST(BoneFileCommand, WritesTheBoneFileOnlyWhenThereAreBones) {
  for (const auto& c : kCommandCases) {
    // A fresh folder for each case, so an out.kvd or out.kvdbone from the case before cannot pass
    // for this one's output.
    kvdtest::TempDir dir;
    // The unnamed stream closes at the end of this statement, so the scene is complete on disk
    // before the program starts.
    std::ofstream(dir.file("scene.kvscene"), std::ios::binary) << c.scene;
    // The bone range lies inside the scene's 0 to 4 and counts both ends: frames 1, 2 and 3 give
    // the frameCount of 3 checked below, where the whole range would give 5.
    std::vector<std::string> args = {"export", "scene.kvscene", "out.kvd", "--no-log-window", "--bone-from",
                                     "1",      "--bone-to",     "3"};
    args.insert(args.end(), c.choices.begin(), c.choices.end());
    const kvdtest::ProgramRun run = kvdtest::RunKvdexpIn(dir.path(), args);
    ASSERT_TRUE(run.Exited()) << c.what;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_EQ(std::filesystem::exists(dir.file("out.kvd")), c.model) << c.what;
    const bool boneFile = std::filesystem::exists(dir.file("out.kvdbone"));
    // A bones value of -1 makes the right side false, so the run must succeed and still leave no
    // bone file.
    EXPECT_EQ(boneFile, c.bones >= 0) << c.what;
    if (boneFile) {
      Kvd2BoneFile bones;
      std::string error;
      // Asserted, since the counts below mean nothing if the read failed.
      ASSERT_TRUE(ReadKvd2BoneFileFromPath(dir.file("out.kvdbone"), &bones, &error))
          << c.what << ": " << error;
      EXPECT_EQ(bones.boneCount, c.bones) << c.what;
      EXPECT_EQ(bones.frameCount, 3) << c.what;
    }
  }
}

}  // namespace
