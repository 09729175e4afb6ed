// Texture files through the real command: embedded images named after themselves, or after the
// scene and the material, from a folder of the run's own that is gone when it ends, also with many
// runs at once; a name too long for the model's record shortened to fit; texture names of Windows-made files
// found beside the scene; Assimp's placeholder names taken for no texture.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/capture/material_test_scene.h"
#include "tests/scene/gltf_fixture.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kModels = ASSIMP_MODELS_DIR;
const std::string kBoxGlb = kModels + "/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb";

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> TextureNames(const std::string& modelPath) {
  Kvd2Model model;
  std::string error;
  std::vector<std::string> names;
  EXPECT_TRUE(ReadKvd2ModelFromPath(modelPath, &model, &error)) << error;
  for (const Kvd2Material& material : model.materials)
    names.push_back(materialtest::FixedText(material.textureFile));
  FreeKvd2Model(&model);
  return names;
}

// A run with its own temporary folder, so that what the run leaves there can be seen.
kvdtest::ProgramRun ExportWithTemporaryFolder(const kvdtest::TempDir& dir, const std::string& temporary,
                                              std::vector<std::string> arguments) {
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  options.environment = {"TMPDIR=" + temporary};
  options.timeoutSeconds = 120;
  arguments.insert(arguments.begin(), "export");
  return kvdtest::RunKvdexp(arguments, options);
}

struct EmbeddedCase {
  const char* file;  // in the package
  const char* reader;
  const char* image;  // the PNG beside the model
};

TEST(TextureFilesCommand, EmbeddedImagesAreNamedAfterThemselvesOrTheSceneAndTheMaterial) {
  const EmbeddedCase cases[] = {
      {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", "direct", "BoxTextured_Texture.png"},
      {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", "assimp", "BoxTextured_Texture.png"},
      {"FBX/box_orphant_embedded_texture.fbx", "assimp", "GridGrey.png"},
      {"FBX/embedded_ascii/box.FBX", "assimp", "uv_test.png"},
  };
  for (const EmbeddedCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " by " + c.reader);
    kvdtest::TempDir dir;
    const std::string temporary = dir.file("tmp");
    fs::create_directories(temporary);
    fs::create_directories(dir.file("out"));
    const kvdtest::ProgramRun run = ExportWithTemporaryFolder(
        dir, temporary, {kModels + "/" + c.file, "out/model.kvd", "--reader", c.reader});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TextureNames(dir.file("out/model.kvd")), std::vector<std::string>{c.image});
    EXPECT_EQ(FilesIn(dir.file("out")), (std::set<std::string>{"model.kvd", c.image}));
    EXPECT_TRUE(FilesIn(temporary).empty()) << "the run's folder of embedded images is left";
    EXPECT_TRUE(materialtest::LoadImage(dir.file(std::string("out/") + c.image)).ok);
  }
}

// The package's textured box twice, the second with a picture of its own under the same file
// name, exported one after the other into one folder and then once more each.
TEST(TextureFilesCommand, TwoModelsWithTexturesOfOneNameShowTheirOwnPictures) {
  kvdtest::TempDir dir;
  for (const char* copy : {"a", "b"})
    fs::copy(kModels + "/glTF2/BoxTextured-glTF", dir.file(copy), fs::copy_options::recursive);
  ASSERT_TRUE(materialtest::WriteImage(dir.file("b/CesiumLogoFlat.png"), 64, 64, IL_TYPE_UNKNOWN, 77));
  fs::create_directories(dir.file("out"));
  // b is warned when it first takes another name; later exports give it the name it had, and only
  // the log (-v) tells why.
  const struct {
    const char* model;
    const char* image;
    bool warned;
    bool verbose = false;
  } steps[] = {{"a", "CesiumLogoFlat.png", false},
               {"b", "CesiumLogoFlat_1.png", true},
               {"a", "CesiumLogoFlat.png", false},
               {"b", "CesiumLogoFlat_1.png", false},
               {"b", "CesiumLogoFlat_1.png", false, true}};
  const std::string taken = "out/CesiumLogoFlat.png holds an image of another model";
  for (const auto& step : steps) {
    const std::string model = std::string("out/") + step.model + ".kvd";
    std::vector<std::string> arguments = {"export", std::string(step.model) + "/BoxTextured.gltf", model};
    if (step.verbose) arguments.push_back("-v");
    const kvdtest::ProgramRun run = kvdtest::RunKvdexpIn(dir.path(), arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TextureNames(dir.file(model)), std::vector<std::string>{step.image}) << step.model;
    EXPECT_EQ(run.err.find("warning: " + taken) != std::string::npos, step.warned) << run.err;
    EXPECT_EQ(run.err.find(taken) != std::string::npos, step.warned || step.verbose) << run.err;
  }
  EXPECT_EQ(FilesIn(dir.file("out")),
            (std::set<std::string>{"a.kvd", "b.kvd", "CesiumLogoFlat.png", "CesiumLogoFlat_1.png"}));
  const materialtest::LoadedImage first = materialtest::LoadImage(dir.file("out/CesiumLogoFlat.png"));
  const materialtest::LoadedImage second = materialtest::LoadImage(dir.file("out/CesiumLogoFlat_1.png"));
  EXPECT_EQ(first.width, 128);  // the package's own logo
  EXPECT_EQ(second.width, 64);
  EXPECT_EQ(second.rgba[2], 77);
}

TEST(TextureFilesCommand, AnEmbeddedImageThatCannotBeWrittenFailsTheRun) {
  for (const char* reader : {"direct", "assimp"}) {
    SCOPED_TRACE(reader);
    kvdtest::TempDir dir;
    const kvdtest::ProgramRun run = ExportWithTemporaryFolder(dir, dir.file("no such folder"),
                                                              {kBoxGlb, "model.kvd", "--reader", reader});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("material Texture: cannot write embedded image BoxTextured_Texture.png"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("model.kvd")));
  }
}

// An image whose name is longer than a material record holds (63 characters) is written under the
// name shortened to fit, which the model names, with one warning naming both; by either reader.
TEST(TextureFilesCommand, ALongImageNameIsShortenedAndTheModelNamesTheFileWritten) {
  kvdtest::TempDir dir;
  const std::string title(70, 'p');
  ASSERT_TRUE(materialtest::WriteImage(dir.file(title + ".png"), 16, 16));
  kvdtest::GltfFixture gltf;
  const int positions = gltf.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
  const int uvs = gltf.Floats({0, 0, 1, 0, 0, 1}, "VEC2");
  const int indices = gltf.Shorts({0, 1, 2});
  using json = nlohmann::json;
  json primitive = {
      {"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}, {"indices", indices}, {"material", 0}};
  gltf.document["meshes"] = json::array({{{"primitives", json::array({primitive})}}});
  gltf.document["nodes"] = json::array({{{"name", "quad"}, {"mesh", 0}}});
  gltf.document["scenes"][0]["nodes"] = json::array({0});
  json material = {{"name", "Poster"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}};
  gltf.document["materials"] = json::array({material});
  gltf.document["textures"] = json::array({{{"source", 0}}});
  gltf.document["images"] = json::array({{{"uri", title + ".png"}}});
  gltf.Write(dir.file("poster.gltf"));
  const std::string written = title.substr(0, 59) + ".png";
  for (const char* reader : {"direct", "assimp"}) {
    SCOPED_TRACE(reader);
    fs::remove_all(dir.file("out"));
    fs::create_directories(dir.file("out"));
    const kvdtest::ProgramRun run =
        kvdtest::RunKvdexpIn(dir.path(), {"export", "poster.gltf", "out/poster.kvd", "--reader", reader});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "kvdexp: warning: Texture file name " + title +
                           ".png is longer than the 63 characters a material record holds: written as " +
                           written + "\n");
    EXPECT_EQ(TextureNames(dir.file("out/poster.kvd")), std::vector<std::string>{written});
    EXPECT_EQ(FilesIn(dir.file("out")), (std::set<std::string>{"poster.kvd", written}));
    EXPECT_TRUE(materialtest::LoadImage(dir.file("out/" + written)).ok);
  }
}

// Runs at once never share a file: every one writes its embedded image into a folder of its own.
TEST(TextureFilesCommand, ManyRunsAtOnceEachFindTheirEmbeddedImage) {
  constexpr int kRuns = 16, kRounds = 30;
  kvdtest::TempDir dir;
  const std::string temporary = dir.file("tmp");
  fs::create_directories(temporary);
  for (int i = 0; i < kRuns; ++i) fs::create_directories(dir.file("out" + std::to_string(i)));
  std::vector<std::string> failures(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.emplace_back([&, i] {
      const std::string folder = "out" + std::to_string(i);
      for (int round = 0; round < kRounds && failures[i].empty(); ++round) {
        const kvdtest::ProgramRun run =
            ExportWithTemporaryFolder(dir, temporary, {kBoxGlb, folder + "/model.kvd", "-q"});
        if (run.status != 0 || !fs::exists(dir.file(folder + "/BoxTextured_Texture.png")))
          failures[i] =
              "round " + std::to_string(round) + " ended with " + std::to_string(run.status) + ": " + run.err;
      }
    });
  for (std::thread& run : runs) run.join();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(failures[i], "") << "run " << i;
    EXPECT_EQ(FilesIn(dir.file("out" + std::to_string(i))),
              (std::set<std::string>{"model.kvd", "BoxTextured_Texture.png"}));
  }
  EXPECT_TRUE(FilesIn(temporary).empty());
}

// SIGTERM and SIGINT at any moment of a run remove its folder of embedded images with the rest.
TEST(TextureFilesCommand, AnInterruptedRunLeavesNoEmbeddedImage) {
  kvdtest::TempDir dir;
  const std::string temporary = dir.file("tmp");
  fs::create_directories(temporary);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(ExportWithTemporaryFolder(dir, temporary, {kBoxGlb, "model.kvd", "-q"}).status, 0);
  const long took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
          .count();
  std::mt19937 random(1222);
  std::uniform_int_distribution<long> moment(0, took);
  for (int round = 0; round < 20; ++round) {
    const int signal = round % 2 ? SIGINT : SIGTERM;
    const long wait = moment(random);
    kvdtest::ProgramOptions options;
    options.folder = dir.path();
    options.environment = {"TMPDIR=" + temporary};
    options.timeoutSeconds = 120;
    options.whileRunning = [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
      kill(pid, signal);
    };
    const kvdtest::ProgramRun run = kvdtest::RunKvdexp({"export", kBoxGlb, "model.kvd", "-q"}, options);
    const std::string at = "signal " + std::to_string(signal) + " after " + std::to_string(wait) + " us";
    EXPECT_TRUE(run.status == 0 || run.status == 128 + signal || run.signal == signal) << at << "\n"
                                                                                       << run.err;
    for (const std::string& left : FilesIn(temporary)) {
      EXPECT_NE(left.rfind("kvdexp-images-", 0), 0u) << at << ": " << left << " is left";
      if (left.rfind("kvdexp-images-", 0) == 0) fs::remove_all(temporary + "/" + left);
    }
  }
}

// A Wavefront file as exported on Windows: its materials name their maps in capitals and by the
// author's drive path; the images lie beside it in lower case.
TEST(TextureFilesCommand, TexturesNamedInOtherCasesOrByDrivePathsAreFoundBesideTheScene) {
  kvdtest::TempDir dir;
  std::ofstream(dir.file("crate.obj")) << "mtllib crate.mtl\n"
                                          "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                          "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n"
                                          "g lid\nusemtl Wood\nf 1/1 2/2 3/3\n"
                                          "g side\nusemtl Stone\nf 2/2 4/4 3/3\n";
  std::ofstream(dir.file("crate.mtl")) << "newmtl Wood\nmap_Kd WOOD.PNG\n"
                                          "newmtl Stone\nmap_Kd D:\\art\\Stone.TGA\n";
  ASSERT_TRUE(materialtest::WriteImage(dir.file("wood.png"), 16, 16, IL_TYPE_UNKNOWN, 11));
  ASSERT_TRUE(materialtest::WriteImage(dir.file("stone.tga"), 16, 16, IL_TYPE_UNKNOWN, 22));
  fs::create_directories(dir.file("out"));
  const kvdtest::ProgramRun run = kvdtest::RunKvdexpIn(dir.path(), {"export", "crate.obj", "out/crate.kvd"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names = TextureNames(dir.file("out/crate.kvd"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"stone.png", "wood.png"}));
  EXPECT_EQ(materialtest::LoadImage(dir.file("out/wood.png")).rgba[2], 11);
  EXPECT_EQ(materialtest::LoadImage(dir.file("out/stone.png")).rgba[2], 22);
}

// MD2 models without skins get a texture name Assimp makes up; they export without a texture.
TEST(TextureFilesCommand, AssimpsPlaceholderTextureNamesMeanNoTexture) {
  for (const char* file : {"MD2/faerie.md2", "MD2/sydney.md2"}) {
    SCOPED_TRACE(file);
    kvdtest::TempDir dir;
    const kvdtest::ProgramRun run =
        kvdtest::RunKvdexpIn(dir.path(), {"export", kModels + "/" + file, "out.kvd"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
    EXPECT_TRUE(TextureNames(dir.file("out.kvd")).empty());
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"out.kvd"}));
  }
}

}  // namespace
