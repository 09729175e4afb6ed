// The models of the assimp-testmodels package through the real command. Every model Assimp reads
// goes through `kvdexp export ... --bones --skin --animations` in a process of its own: no crash,
// no sanitizer report, and every file written reads back with our reader; a table of counts is
// printed per folder. `kvdexp tree` shows an FBX hierarchy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// Entries are lower case and have no dot, the form IsModelFile reduces a path to before it
// searches; one written as ".FBX" would match nothing.
const char* const kModelExtensions[] = {
    "3d",  "3ds", "3mf", "ac",      "amf", "ase", "b3d",  "blend", "bvh",     "cob", "csm",  "dae",
    "dxf", "fbx", "glb", "gltf",    "hmp", "ifc", "iqm",  "irr",   "irrmesh", "lwo", "lws",  "lxo",
    "m3d", "md2", "md3", "md5mesh", "mdc", "mdl", "ms3d", "nff",   "obj",     "off", "ogex", "ply",
    "q3o", "q3s", "raw", "sib",     "smd", "stl", "ter",  "x",     "x3d",     "xgl", "zgl",  "zae"};

// Matches on the extension alone, ignoring case: "Box.FBX" gives ".FBX", then "FBX", then "fbx",
// which is in the list. A name without an extension has to leave first, because substr(1) on an
// empty string throws.
bool IsModelFile(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  ext = ext.substr(1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "xml" || ext == "bin") return false;
  return std::find(std::begin(kModelExtensions), std::end(kModelExtensions), ext) !=
         std::end(kModelExtensions);
}

// Runs while the tests are being registered, so a missing package gives an empty list through the
// error_code overload instead of an exception. Only direct subfolders count. Directory order is
// unspecified, hence the sort.
std::vector<std::string> ModelFolders() {
  std::vector<std::string> folders;
  std::error_code ec;
  if (!fs::is_directory(ASSIMP_MODELS_DIR, ec)) return folders;
  for (const auto& entry : fs::directory_iterator(ASSIMP_MODELS_DIR))
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  return folders;
}

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

// The export as a pipeline would run it, with a time limit; what it printed, errors first.
Outcome Export(const fs::path& file, const kvdtest::TempDir& dir) {
  kvdtest::ProgramOptions options;
  // The output name is relative, so the run has to take place in the temporary folder for the
  // caller to find out.kvd there.
  options.folder = dir.path();
  options.timeoutSeconds = 300;
  const kvdtest::ProgramRun run = kvdtest::RunKvdexp(
      {"export", file.string(), "out.kvd", "--bones", "--skin", "--animations", "--no-log-window"}, options);
  // One number covers both endings: a run killed by signal 11 becomes 139, so the caller's single
  // "below 2" check catches crashes as well as unexpected exit codes.
  return {run.Exited() ? run.status : 128 + run.signal, run.err + run.out};
}

TEST(AssimpTree, TheCommandShowsAnFbxHierarchy) {
  const kvdtest::ProgramRun run =
      kvdtest::RunKvdexp({"tree", std::string(ASSIMP_MODELS_DIR) + "/FBX/huesitos.fbx"});
  // The line breaks around each name below make it match a whole line with its exact indent, two
  // more spaces per level, so "Bone" cannot be satisfied by "Bone.001".
  const std::string output = run.out + run.err;
  ASSERT_EQ(run.status, 0) << output;
  // Each node under its parent, indented by depth.
  for (const char* line :
       {"Scene Root\n", "\n    Armature\n", "\n      Bone\n", "\n        Bone.001\n", "\n    Cylinder\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
}

class AssimpModels : public ::testing::TestWithParam<std::string> {};

TEST_P(AssimpModels, ExportWithoutCrashOrCorruptFile) {
  const fs::path folder = fs::path(ASSIMP_MODELS_DIR) / GetParam();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && IsModelFile(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::ostringstream table;
  int exported = 0, unread = 0, meshes = 0, vertices = 0, bones = 0;
  for (const fs::path& file : files) {
    // A fresh folder for each file, so an out.kvd left by the previous model cannot pass for this
    // one's.
    kvdtest::TempDir dir;
    const std::string model = dir.file("out.kvd");
    Outcome outcome = Export(file, dir);
    const std::string name = fs::relative(file, ASSIMP_MODELS_DIR).string();
    ASSERT_LT(outcome.status, 2) << name << " ended with status " << outcome.status << ":\n"
                                 << outcome.output;
    // The file on disk picks the branch, not the exit status: status 0 without a model fails here,
    // while status 1 with a model still has to read back.
    if (!fs::exists(model)) {
      // Refused by Assimp itself: the command says why and exits 1, leaving no file.
      EXPECT_EQ(outcome.status, 1) << name << ":\n" << outcome.output;
      EXPECT_NE(outcome.output.find("error"), std::string::npos) << name << ":\n" << outcome.output;
      ++unread;
      table << "  " << name << ": not read (" << outcome.output.substr(0, outcome.output.find('\n')) << ")\n";
      continue;
    }
    Kvd2Model read;
    std::string error;
    ASSERT_TRUE(ReadKvd2ModelFromPath(model, &read, &error)) << name << ": " << error;
    Kvd2BoneFile boneFile;
    const std::string bonePath = dir.file("out.kvdbone");
    // A model without a bone file is accepted, but one that was written must be readable.
    if (fs::exists(bonePath)) {
      ASSERT_TRUE(ReadKvd2BoneFileFromPath(bonePath, &boneFile, &error)) << name << ": " << error;
    }
    int modelVertices = 0;
    // vertexCount is for one frame, so the totals do not grow with the length of the animation.
    for (const auto& mesh : read.meshes) modelVertices += mesh.vertexCount;
    ++exported;
    meshes += read.meshCount;
    vertices += modelVertices;
    bones += boneFile.boneCount;
    table << "  " << name << ": meshes " << read.meshCount << ", vertices " << modelVertices << ", bones "
          << boneFile.boneCount << ", frames " << read.frameCount << "\n";
  }
  // Reached only if no ASSERT above has ended the test, so a fatal failure leaves its folder
  // without a table.
  std::printf("%s: %d exported, %d not read by Assimp; totals: meshes %d, vertices %d, bones %d\n%s",
              GetParam().c_str(), exported, unread, meshes, vertices, bones, table.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Package, AssimpModels, ::testing::ValuesIn(ModelFolders()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must be unique: "a-b" becomes "a_b", and would clash with a
                           // folder already called that.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
// Without this, GoogleTest reports a failure when ModelFolders returns nothing and the suite has
// no instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AssimpModels);

}  // namespace
