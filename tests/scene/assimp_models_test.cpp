// Every model of the assimp-testmodels package that Assimp reads goes through the real command
// (`kvdexp export ... --bones --skin --animations`) in a process of its own: no crash, no
// sanitizer report, and every file written reads back with our reader. A table of counts is
// printed per folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"

namespace {

namespace fs = std::filesystem;

// Turns each folder of the model package into one parameterized test. The folder names are
// gathered when the tests are registered, then each test walks its folder recursively, keeps the
// files whose extension is listed here, and runs the exporter on them one at a time through a
// shell. Exit status and the presence of the output file together decide whether a model counts as
// exported or refused, and the running totals are printed once the whole folder is done.
const char* const kModelExtensions[] = {
    "3d",  "3ds", "3mf", "ac",  "amf", "ase", "b3d", "blend", "bvh",   "cob",  "csm",  "dae", "dxf",  "fbx",
    "glb", "gltf", "hmp", "ifc", "iqm", "irr", "irrmesh", "lwo", "lws", "lxo", "m3d", "md2", "md3", "md5mesh",
    "mdc", "mdl", "ms3d", "nff", "obj", "off", "ogex", "ply", "q3o", "q3s", "raw", "sib", "smd", "stl",
    "ter", "x", "x3d", "xgl", "zgl", "zae"};

// The match ignores case: "Box.OBJ" gives ".OBJ", then "obj". A name without an extension is
// refused before substr(1) drops the dot.
bool IsModelFile(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  ext = ext.substr(1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "xml" || ext == "bin") return false;
  return std::find(std::begin(kModelExtensions), std::end(kModelExtensions), ext) != std::end(kModelExtensions);
}

// A missing package directory gives an empty list instead of an exception. Sorting is needed
// because directory iteration has no defined order.
std::vector<std::string> ModelFolders() {
  std::vector<std::string> folders;
  std::error_code ec;
  if (!fs::is_directory(ASSIMP_MODELS_DIR, ec)) return folders;
  for (const auto& entry : fs::directory_iterator(ASSIMP_MODELS_DIR))
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Within single quotes the shell takes everything literally except the quote itself, so that one
// is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  // Stays -1 when the pipe cannot be opened; the test then finds no model file and fails its check
  // for status 1.
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

Outcome RunCommand(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
  // The output is read to its end first, so the child cannot block on a full pipe while pclose
  // waits for it.
  int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  return outcome;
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
    kvdtest::TempDir dir;
    const std::string model = dir.file("out.kvd");
    // The output name is relative, so the cd decides where it lands. A run over 300 seconds ends
    // with timeout's status 124, which fails the check below.
    Outcome outcome = RunCommand("cd " + Quote(dir.path()) + " && timeout 300 " + Quote(KVDEXP_APP_PATH) + " export " +
                          Quote(file.string()) + " out.kvd --bones --skin --animations --no-log-window");
    const std::string name = fs::relative(file, ASSIMP_MODELS_DIR).string();
    // Only 0 and 1 pass here. A failed ASSERT leaves the test at once, so the folder's remaining
    // models are not run and its table is not printed.
    ASSERT_LT(outcome.status, 2) << name << " ended with status " << outcome.status << ":\n" << outcome.output;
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
    ASSERT_TRUE(ReadKvd2ModelFile(model, &read, &error)) << name << ": " << error;
    Kvd2BoneFile boneFile;
    const std::string bonePath = dir.file("out.kvdbone");
    // A model may come without a bone file, but one that exists must parse.
    if (fs::exists(bonePath)) {
      ASSERT_TRUE(ReadKvd2BoneFileFromPath(bonePath, &boneFile, &error)) << name << ": " << error;
    }
    // Each mesh counts its vertices once, however many frames it stores.
    int modelVertices = 0;
    for (const auto& mesh : read.meshes) modelVertices += mesh.vertexCount;
    ++exported;
    meshes += read.meshCount;
    vertices += modelVertices;
    bones += boneFile.boneCount;
    table << "  " << name << ": meshes " << read.meshCount << ", vertices " << modelVertices << ", bones "
          << boneFile.boneCount << ", frames " << read.frameCount << "\n";
  }
  std::printf("%s: %d exported, %d not read by Assimp; totals: meshes %d, vertices %d, bones %d\n%s",
              GetParam().c_str(), exported, unread, meshes, vertices, bones, table.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Package, AssimpModels, ::testing::ValuesIn(ModelFolders()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // stay unique after the replacement: "a-b" becomes "a_b".
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
// Without this, an empty folder list would be reported as a failing test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AssimpModels);

}  // namespace
