// The notes of an export: what the scene holds that the run left out and the choices that export
// it, ranges that differ between the model and the bone file, skin weights without a bone file,
// meshes without a texture, and the frame rate: a file's own where it names one, else the rate its
// keys fall on or 30, with a note. `kvdexp tree` shows the rate, the range and the takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A triangle skinned to the first of two bones, frames 0 to 10 at 30 fps.
const char* const kSkinned = R"({"version": 1, "frameRate": 30, "animationRange": [0, 10],
 "materials": [{"name": "Plain", "type": "standard"}],
 "nodes": [
  {"name": "Bone01", "object": {"type": "bone"}, "children": [{"name": "Bone02", "object": {"type": "bone"}}]},
  {"name": "Body", "material": "Plain",
   "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
              "textureVertices": [[0, 0], [1, 0], [0, 1]], "textureFaces": [[0, 1, 2]]},
   "modifiers": [{"type": "skin", "bones": ["Bone01", "Bone02"], "points": [[[0, 1]], [[0, 1]], [[1, 1]]]}]}
 ]})";

// A Doom 3 motion of one joint: 140 frames at 24 frames a second.
std::string Md5Motion() {
  std::string text =
      "MD5Version 10\ncommandline \"\"\n\nnumFrames 140\nnumJoints 1\nframeRate 24\nnumAnimatedComponents "
      "1\n\n"
      "hierarchy {\n\t\"root\"\t-1 1 0\n}\n\nbounds {\n";
  for (int i = 0; i < 140; ++i) text += "\t( 0 0 0 ) ( 1 1 1 )\n";
  text += "}\n\nbaseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n}\n\n";
  for (int i = 0; i < 140; ++i)
    text += "frame " + std::to_string(i) + " {\n\t" + std::to_string(i) + "\n}\n\n";
  return text;
}

// The note on a mesh whose material names no image, for the mesh of kSkinned.
const char* const kPlainBody =
    "Body has a material that names no texture image and gets material key 0: the engine draws it in vertex "
    "colours alone, white where none are painted";

std::vector<std::string> Notes(const std::string& err) {
  std::vector<std::string> notes;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("kvdexp: note: ", 0) == 0) notes.push_back(line.substr(14));
  return notes;
}

class ExportNotes : public ::testing::Test {
 protected:
  kvdtest::ProgramRun Run(std::vector<std::string> args) { return kvdtest::RunKvdexpIn(work.path(), args); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(work.file(name), std::ios::binary) << text;
  }
  kvdtest::TempDir work;
};

TEST_F(ExportNotes, SayWhatTheRunLeftOut) {
  Write("scene.kvscene", kSkinned);
  struct Case {
    std::vector<std::string> choices;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {{},
       {"the scene has 11 frames at 30 fps, 2 bones and skin weights on 1 mesh; --animations --bones --skin "
        "export them",
        kPlainBody}},
      {{"--animations", "--bones", "--skin"}, {kPlainBody}},
      {{"--animations", "--skin"},
       {"the scene has 2 bones; --bones exports them", kPlainBody,
        "the model file holds skin weights, but no bone file was written; --bones writes it"}},
      {{"--animations", "--bones", "--skin", "--bone-from", "2", "--bone-to", "8"},
       {"the bone file holds frames 2 to 8, the model file frames 0 to 10 (--bone-from and --bone-to choose "
        "the "
        "bones' range)",
        kPlainBody}},
      {{"--bones", "--skin", "--static-frame", "3"},
       {"the scene has 11 frames at 30 fps; --animations exports them",
        "the bone file holds frames 0 to 10, the model file frames 3 to 3 (--bone-from and --bone-to choose "
        "the "
        "bones' range)",
        kPlainBody}},
      {{"--no-objects", "--bones"}, {}},
  };
  for (const auto& c : cases) {
    fs::remove(work.file("out.kvdbone"));
    std::vector<std::string> args = {"export", "scene.kvscene", "out.kvd"};
    args.insert(args.end(), c.choices.begin(), c.choices.end());
    kvdtest::ProgramRun r = Run(args);
    const std::string label = c.choices.empty() ? "(defaults)" : c.choices[0] + "...";
    ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
    EXPECT_EQ(Notes(r.err), c.notes) << label;
    // A note changes nothing: -q leaves it out.
    args.push_back("-q");
    EXPECT_EQ(Run(args).err, "") << label;
  }
}

TEST_F(ExportNotes, MotionsKeepTheirOwnFrameRate) {
  Write("Bob.md5anim", Md5Motion());
  struct Case {
    std::vector<std::string> choices;
    int frames;
    bool rateNote;
  };
  const Case cases[] = {
      {{}, 140, false},
      {{"--fps", "30"}, 175, false},
      {{"--fps", "24"}, 140, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"export", "Bob.md5anim", "bob.kvd", "--bones"};
    args.insert(args.end(), c.choices.begin(), c.choices.end());
    kvdtest::ProgramRun r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Kvd2BoneFile bones;
    std::string error;
    ASSERT_TRUE(ReadKvd2BoneFileFromPath(work.file("bob.kvdbone"), &bones, &error)) << error;
    EXPECT_EQ(bones.frameCount, c.frames) << (c.choices.empty() ? "" : c.choices[1]);
    EXPECT_EQ(r.err.find("fps (") != std::string::npos, c.rateNote) << r.err;
  }
  kvdtest::ProgramRun tree = Run({"tree", "Bob.md5anim"});
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.out.rfind(
                "Frame rate: 24 fps (the file's own)\nAnimation range: frames 0 to 139 (an unnamed take)\n"
                "Nodes:\nScene Root\n",
                0),
            0u)
      << tree.out;
  EXPECT_NE(tree.out.find("\nTakes:\n  : frames 0 to 139\n"), std::string::npos) << tree.out;
}

// A file that counts in seconds names no frame rate: the rate its keys fall on (30 here), and a
// note that says so.
TEST_F(ExportNotes, FilesWithoutARateAreSampledAtTheRateOfTheirKeys) {
  const std::string gltf = std::string(ASSIMP_MODELS_DIR) + "/glTF2/simple_skin/simple_skin.gltf";
  if (!fs::exists(gltf)) GTEST_SKIP() << gltf << " is not installed";
  kvdtest::ProgramRun r = Run({"export", gltf, "skin.kvd", "--animations"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> notes = Notes(r.err);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "sampled at 30 fps (the rate the take's keys fall on); --fps chooses another rate"),
            notes.end())
      << r.err;
  EXPECT_EQ(Notes(Run({"export", gltf, "skin.kvd", "--animations", "--fps", "60"}).err).size(),
            notes.size() - 1);
  kvdtest::ProgramRun tree = Run({"tree", gltf});
  EXPECT_EQ(tree.out.rfind("Frame rate: 30 fps (the rate the take's keys fall on)\n", 0), 0u) << tree.out;
}

// An animated, skinned FBX exported with the defaults: the note and the summary, a few lines.
TEST_F(ExportNotes, AnimatedSkinnedFbxGivesAFewLines) {
  const std::string fbx = std::string(ASSIMP_MODELS_DIR) + "/FBX/huesitos.fbx";
  if (!fs::exists(fbx)) GTEST_SKIP() << fbx << " is not installed";
  kvdtest::ProgramRun r = Run({"export", fbx, "hue.kvd"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Notes(r.err),
            (std::vector<std::string>{"the scene has 40 frames at 25 fps, 9 bones and skin weights "
                                      "on 1 mesh; --animations --bones --skin export them",
                                      "Cylinder has a material that names no texture image and gets "
                                      "material key 0: the engine draws it in vertex colours alone, "
                                      "white where none are painted"}))
      << r.err;
  EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  EXPECT_EQ(r.out.rfind("hue.kvd: ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;

  kvdtest::ProgramRun verbose = Run({"export", fbx, "hue.kvd", "-v"});
  for (const char* line : {"Importing object [Cylinder]\n", "  + Importing Triangular Object\n",
                           "---------------------------\n", "++ [KvdExp::FreeAll]\n"})
    EXPECT_NE(verbose.err.find(line), std::string::npos) << line;
  kvdtest::ProgramRun quiet = Run({"export", fbx, "hue.kvd", "-q"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

}  // namespace
