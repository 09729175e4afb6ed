// Every glTF and GLB file of the assimp-testmodels package, and those Blender's own glTF exporter
// wrote for tests/data/blender/, through both readers of the real command: `kvdexp export` with the
// direct reader and with `--reader assimp` ends the same way and writes the same files, byte for
// byte (model, bone file and PNG textures). Files the direct reader leaves to Assimp say so in a note.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// Files whose export cannot be the same through both readers because Assimp reads them wrongly,
// by their path under the package's folder, with the reason. None of the package's files is one
// today; tests/scene/gltf_loader_test.cpp shows the kinds of file that are.
struct KnownDifference {
  const char* file;
  const char* reason;
};
const std::vector<KnownDifference> kKnownDifferences = {};

const char* KnownDifferenceOf(const std::string& relative) {
  for (const KnownDifference& known : kKnownDifferences)
    if (relative == known.file) return known.reason;
  return nullptr;
}

struct Export {
  int status = -1;
  std::string output;
  std::map<std::string, std::string> files;  // name -> bytes
};

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Export ExportWith(const fs::path& file, const std::string& reader) {
  kvdtest::TempDir dir;
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  options.timeoutSeconds = 300;
  const kvdtest::ProgramRun run = kvdtest::RunKvdexp(
      {"export", file.string(), "out.kvd", "--bones", "--skin", "--animations", "--reader", reader}, options);
  Export result;
  result.status = run.Exited() ? run.status : 128 + run.signal;
  result.output = run.err + run.out;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.is_regular_file()) result.files[entry.path().filename().string()] = Bytes(entry.path());
  return result;
}

// The package's folders of glTF files, and Blender's files of our own.
const char kBlenderFolder[] = "Blender";

fs::path FolderOf(const std::string& name) {
  if (name == kBlenderFolder) return fs::path(KVDEXP_SOURCE_DIR) / "tests/data/blender";
  return fs::path(ASSIMP_MODELS_DIR) / name;
}

std::vector<std::string> GltfFolders() {
  std::vector<std::string> folders;
  std::error_code ec;
  for (const char* folder : {"glTF", "glTF2"})
    if (fs::is_directory(FolderOf(folder), ec)) folders.push_back(folder);
  folders.push_back(kBlenderFolder);
  return folders;
}

std::vector<fs::path> GltfFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && (ext == ".gltf" || ext == ".glb")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class GltfReaders : public ::testing::TestWithParam<std::string> {};

TEST_P(GltfReaders, BothReadersWriteTheSameBytes) {
  const std::vector<fs::path> files = GltfFiles(FolderOf(GetParam()));
  ASSERT_FALSE(files.empty());
  int same = 0, refused = 0, viaAssimp = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, FolderOf(GetParam()).parent_path()).string();
    SCOPED_TRACE(name);
    const Export direct = ExportWith(file, "direct");
    if (const char* reason = KnownDifferenceOf(name)) {
      std::printf("  %s: not compared (%s)\n", name.c_str(), reason);
      continue;
    }
    const Export assimp = ExportWith(file, "assimp");
    ASSERT_EQ(direct.status, assimp.status) << "direct:\n" << direct.output << "assimp:\n" << assimp.output;
    if (direct.output.find("read through Assimp") != std::string::npos) ++viaAssimp;
    if (direct.status != 0) {
      ++refused;
      continue;
    }
    std::vector<std::string> directNames, assimpNames;
    for (const auto& [n, bytes] : direct.files) directNames.push_back(n);
    for (const auto& [n, bytes] : assimp.files) assimpNames.push_back(n);
    ASSERT_EQ(directNames, assimpNames);
    for (const auto& [n, bytes] : direct.files) EXPECT_TRUE(bytes == assimp.files.at(n)) << n << " differs";
    ++same;
  }
  std::printf("%s: %d written the same, %d refused by both, %d left to Assimp by the direct reader\n",
              GetParam().c_str(), same, refused, viaAssimp);
}

INSTANTIATE_TEST_SUITE_P(Package, GltfReaders, ::testing::ValuesIn(GltfFolders()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GltfReaders);

// glTF 1.0 files and Draco-compressed meshes go to Assimp, and the command says so.
TEST(GltfReaders, FilesLeftToAssimpSaySo) {
  struct Case {
    const char* file;
    const char* note;
  };
  const Case cases[] = {
      {"glTF/TwoBoxes/TwoBoxes.gltf", "read through Assimp: glTF version 1"},
      {"glTF2/draco/2CylinderEngine.gltf", "read through Assimp: it requires the extension KHR_draco_mesh_compression"},
  };
  for (const Case& c : cases) {
    const fs::path file = fs::path(ASSIMP_MODELS_DIR) / c.file;
    if (!fs::exists(file)) continue;
    const Export direct = ExportWith(file, "direct");
    EXPECT_NE(direct.output.find(c.note), std::string::npos) << c.file << ":\n" << direct.output;
    EXPECT_EQ(ExportWith(file, "assimp").output.find("read through Assimp"), std::string::npos) << c.file;
  }
}

}  // namespace
