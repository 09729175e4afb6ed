// What `kvdexp export` prints: by default the warnings and errors, each once, and one line per file
// written, checked against the files read back; -v the whole log as it is written; -q errors only.
// The log's routine notices (a texture seam split, a shared material) are the log's alone.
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

// Two meshes of one material whose texture coordinates part at a vertex (the split is told in the
// log with a "!!! " line each time, the shared material with a "! " line, and nothing is lost), a
// tag, a chain of two bones, frames 0 to 10.
const char* const kScene = R"({"version": 1, "frameRate": 30, "animationRange": [0, 10],
 "materials": [{"name": "Plain", "type": "standard", "diffuse": "maps/crate.png"}],
 "nodes": [
  {"name": "A", "material": "Plain", "object": {"type": "mesh",
   "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], "faces": [[0, 1, 2], [1, 3, 2]],
   "textureVertices": [[0, 0], [1, 0], [0, 1], [1, 1], [0.5, 0.5]], "textureFaces": [[0, 1, 2], [4, 3, 2]]}},
  {"name": "B", "material": "Plain", "object": {"type": "mesh",
   "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], "faces": [[0, 1, 2], [1, 3, 2]],
   "textureVertices": [[0, 0], [1, 0], [0, 1], [1, 1], [0.5, 0.5]], "textureFaces": [[0, 1, 2], [4, 3, 2]]}},
  {"name": "tagHead", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}},
  {"name": "Bone01", "object": {"type": "bone"}, "children": [{"name": "Bone02", "object": {"type": "bone"}}]}
 ]})";

const char* const kSeamLine = "!!! WARNING: possbility of wrong mapping\n";
const char* const kSharedLine = "    ! material already in list\n";

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class ExportOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(work.file("scene.kvscene"), std::ios::binary) << kScene;
    fs::create_directory(work.file("maps"));
    fs::copy_file(std::string(KVDEXP_SOURCE_DIR) + "/examples/crate.png", work.file("maps/crate.png"));
  }
  kvdtest::ProgramRun Export(std::vector<std::string> choices) {
    std::vector<std::string> args = {"export", "scene.kvscene", "out.kvd"};
    args.insert(args.end(), choices.begin(), choices.end());
    return kvdtest::RunKvdexpIn(work.path(), args);
  }
  kvdtest::TempDir work;
};

TEST_F(ExportOutput, ByDefaultWarningsOnceAndOneLinePerFileWritten) {
  kvdtest::ProgramRun r = Export({"--bones", "--animations", "--from", "2", "--to", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("possbility"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("already in list"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Welcome to KvdExp"), std::string::npos) << r.err;

  Kvd2Model model;
  Kvd2BoneFile bones;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(work.file("out.kvd"), &model, &error)) << error;
  ASSERT_TRUE(ReadKvd2BoneFileFromPath(work.file("out.kvdbone"), &bones, &error)) << error;
  int vertices = 0;
  for (const Kvd2Mesh& mesh : model.meshes) vertices += mesh.vertexCount;
  const std::vector<std::string> expected = {
      "out.kvdbone: " + std::to_string(fs::file_size(work.file("out.kvdbone"))) + " bytes, " +
          std::to_string(bones.boneCount) + " bones, " + std::to_string(bones.frameCount) + " frames",
      "out.kvd: " + std::to_string(fs::file_size(work.file("out.kvd"))) + " bytes, " +
          std::to_string(model.meshCount) + " meshes, " + std::to_string(vertices) + " vertices, " +
          std::to_string(model.frameCount) + " frames",
      "crate.png: " + std::to_string(fs::file_size(work.file("crate.png"))) + " bytes, 16 x 16 texture",
  };
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_EQ(model.frameCount, 6);
  EXPECT_EQ(bones.boneCount, 2);
}

TEST_F(ExportOutput, VerbosityChoosesWhatIsPrinted) {
  struct Case {
    const char* option;
    bool log, summary;
  };
  const Case cases[] = {
      {"-v", true, true},
      {"--verbose", true, true},
      {"-q", false, false},
      {"--quiet", false, false},
  };
  for (const auto& c : cases) {
    kvdtest::ProgramRun r = Export({c.option});
    ASSERT_EQ(r.status, 0) << c.option << "\n" << r.err;
    EXPECT_EQ(r.err.find("Welcome to KvdExp Console") != std::string::npos, c.log) << c.option;
    EXPECT_EQ(r.err.find("++ [KvdExp::FreeAll]\n") != std::string::npos, c.log) << c.option;
    // The log's own lines as printed, once for each mesh.
    EXPECT_EQ(Occurrences(r.err, kSeamLine), c.log ? 2 : 0) << c.option << "\n" << r.err;
    EXPECT_EQ(Occurrences(r.err, kSharedLine), c.log ? 1 : 0) << c.option << "\n" << r.err;
    EXPECT_EQ(r.out.find("out.kvd: ") != std::string::npos, c.summary) << c.option;
    if (!c.log) {
      EXPECT_EQ(r.err, "") << c.option;
    }
    if (!c.summary) {
      EXPECT_EQ(r.out, "") << c.option;
    }
  }
  EXPECT_EQ(Export({"-v", "-q"}).status, 2);
}

// Real files with seams and shared materials: the Blender-made props and textured models of the
// assimp-testmodels package. By default nothing of either is printed; -v prints the log's lines as
// the log window shows them.
TEST(RoutineNotices, OfRealFilesStayInTheLog) {
  const std::string package = ASSIMP_MODELS_DIR;
  std::vector<std::string> files = {
      package + "/glTF/CesiumMilkTruck/CesiumMilkTruck.gltf",
      package + "/OBJ/spider.obj",
      package + "/MS3D/jeep1.ms3d",
      package + "/Collada/duck.dae",
  };
  // Every scene the artist made in Blender.
  for (const auto& entry : fs::directory_iterator(std::string(KVDEXP_SOURCE_DIR) + "/tests/data/blender"))
    if (entry.path().extension() == ".fbx" || entry.path().extension() == ".glb") files.push_back(entry.path().string());
  int seams = 0, shared = 0;
  for (const std::string& path : files) {
    if (!fs::exists(path)) {
      ADD_FAILURE() << path << " is not there (scripts/setup.sh installs assimp-testmodels)";
      continue;
    }
    kvdtest::TempDir work;
    const kvdtest::ProgramRun plain = kvdtest::RunKvdexpIn(work.path(), {"export", path, "out.kvd"});
    EXPECT_EQ(plain.err.find("possbility"), std::string::npos) << path << "\n" << plain.err;
    EXPECT_EQ(plain.err.find("already in list"), std::string::npos) << path << "\n" << plain.err;
    // Under -v each is the log's own line, and nothing else says it.
    const kvdtest::ProgramRun verbose = kvdtest::RunKvdexpIn(work.path(), {"export", path, "out.kvd", "-v"});
    EXPECT_EQ(Occurrences(verbose.err, kSeamLine), Occurrences(verbose.err, "possbility")) << path;
    EXPECT_EQ(Occurrences(verbose.err, kSharedLine), Occurrences(verbose.err, "already in list")) << path;
    seams += Occurrences(verbose.err, kSeamLine);
    shared += Occurrences(verbose.err, kSharedLine);
  }
  // The files are what the test means them to be: seams and shared materials among them.
  EXPECT_GT(seams, 0);
  EXPECT_GT(shared, 0);
}

// An error reaches the log and the host; the user reads it once, whatever the verbosity.
TEST_F(ExportOutput, ErrorsArePrintedOnce) {
  const char* const error = "Sampled range is empty: From 7 is after To 3, no model file written";
  for (const char* verbosity : {"", "-v", "-q"}) {
    std::vector<std::string> choices = {"--animations", "--from", "7", "--to", "3"};
    if (*verbosity) choices.push_back(verbosity);
    kvdtest::ProgramRun r = Export(choices);
    EXPECT_EQ(r.status, 1) << verbosity;
    EXPECT_EQ(Occurrences(r.err, error), 1) << verbosity << "\n" << r.err;
    if (std::string(verbosity) != "-v") {
      EXPECT_NE(r.err.find(std::string("kvdexp: error: ") + error), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "") << verbosity;
  }
}

}  // namespace
