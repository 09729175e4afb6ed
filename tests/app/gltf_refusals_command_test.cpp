// glTF files that lack what the format requires, or hold what their types cannot, through the real
// command (as the sanitizer pass runs it too): each is refused with exit 1 and one line naming the
// file and the place in it, and nothing is written. A small GLB and a small .gltf cut at every byte
// are refused the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scene/scene_loader.h"
#include "tests/scene/gltf_fixture.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A triangle on node "tri" with one morph target; the take "move" keys the node's translation and
// the target's weight, from firstWeightKey seconds to 1.
kvdtest::GltfFixture Triangle(float firstWeightKey = 0) {
  kvdtest::GltfFixture gltf;
  const int positions = gltf.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
  const int uvs = gltf.Floats({0, 0, 1, 0, 0, 1}, "VEC2");
  const int offsets = gltf.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
  json primitive = {{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}},
                    {"indices", gltf.Shorts({0, 1, 2})}};
  primitive["targets"] = json::array({{{"POSITION", offsets}}});
  gltf.document["meshes"] = json::array({{{"name", "tri"}, {"primitives", json::array({primitive})}}});
  gltf.document["nodes"] = {{{"name", "tri"}, {"mesh", 0}}};
  gltf.document["scenes"][0]["nodes"] = {0};
  const int times = gltf.Floats({0, 1}, "SCALAR");
  const int places = gltf.Floats({0, 0, 0, 1, 0, 0}, "VEC3");
  const int weightTimes = gltf.Floats({firstWeightKey, 1}, "SCALAR");
  const int weights = gltf.Floats({0, 1}, "SCALAR");
  json animation = {{"name", "move"}};
  animation["samplers"] =
      json::array({{{"input", times}, {"output", places}}, {{"input", weightTimes}, {"output", weights}}});
  animation["channels"] = json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
                                       {{"sampler", 1}, {"target", {{"node", 0}, {"path", "weights"}}}}});
  gltf.document["animations"] = json::array({animation});
  return gltf;
}

struct Outcome {
  kvdtest::ProgramRun run;
  std::vector<std::string> left;  // the folder's files after the run, the scene's own apart
};

// Exports scene (a file in dir) as a pipeline would, every choice that writes something on.
Outcome Export(const kvdtest::TempDir& dir, const std::string& scene, const std::string& reader = "direct") {
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  options.timeoutSeconds = 120;
  Outcome outcome;
  outcome.run = kvdtest::RunKvdexp(
      {"export", scene, "out.kvd", "--bones", "--skin", "--animations", "--reader", reader}, options);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename() != scene) outcome.left.push_back(entry.path().filename().string());
  return outcome;
}

void ExpectRefusedWithOneLine(const Outcome& outcome, const std::string& scene, const std::string& place) {
  EXPECT_EQ(outcome.run.status, 1) << outcome.run.err;
  EXPECT_EQ(outcome.run.err.find("kvdexp: error: " + scene + ": "), 0u) << outcome.run.err;
  EXPECT_NE(outcome.run.err.find(place), std::string::npos) << outcome.run.err;
  EXPECT_EQ(std::count(outcome.run.err.begin(), outcome.run.err.end(), '\n'), 1) << outcome.run.err;
  EXPECT_TRUE(outcome.left.empty()) << outcome.left.front();
}

struct Refusal {
  const char* what;
  std::function<void(json&)> breakIt;
  const char* place;
};

TEST(GltfRefusalsCommand, WhatTheFormatRequiresAndTheFileLacksIsRefused) {
  const Refusal refusals[] = {
      {"channel without a sampler", [](json& d) { d["animations"][0]["channels"][0].erase("sampler"); },
       "at /animations/0/channels/0: has no sampler"},
      {"channel without a target", [](json& d) { d["animations"][0]["channels"][1].erase("target"); },
       "at /animations/0/channels/1: has no target"},
      {"channel without a target node",
       [](json& d) { d["animations"][0]["channels"][0]["target"].erase("node"); },
       "at /animations/0/channels/0/target: has no node"},
      {"sampler without input", [](json& d) { d["animations"][0]["samplers"][1].erase("input"); },
       "at /animations/0/samplers/1: has no input"},
      {"sampler without output", [](json& d) { d["animations"][0]["samplers"][0].erase("output"); },
       "at /animations/0/samplers/0: has no output"},
      // 24 GB of positions that the buffer view does not hold: refused before any is read.
      {"accessor past its view", [](json& d) { d["accessors"][0]["count"] = 2147483647; },
       "at /accessors/0: 2147483647 elements from byte 0 need 25769803764 bytes of buffer view 0, which has "
       "36"},
      {"positions past their view without indices",
       [](json& d) {
         d["accessors"][0]["count"] = 2147483647;
         d["meshes"][0]["primitives"][0].erase("indices");
       },
       "at /accessors/0: 2147483647 elements"},
      {"version no integer holds", [](json& d) { d["asset"]["version"] = 1e19; },
       "at /asset/version: is not a string"},
      {"number no float holds",
       [](json& d) {
         d["nodes"][0]["translation"] = {1e39, 0, 0};
       },
       "at /nodes/0/translation/0: is beyond the range of a float"},
      {"component type no int holds", [](json& d) { d["accessors"][1]["componentType"] = 4294967295u; },
       "at /accessors/1/componentType: is too large"},
      {"key with a slash and a tilde",
       [](json& d) {
         d["materials"] = {{{"pbrMetallicRoughness",
                             {{"baseColorTexture", {{"index", 0}, {"extensions", {{"a/b~c", 1}}}}}}}}};
       },
       "at /materials/0/pbrMetallicRoughness/baseColorTexture/extensions/a~1b~0c: is not an object"},
      // Control characters of the file are named as JSON writes them, on the one line.
      {"a line break in a string",
       [](json& d) { d["animations"][0]["samplers"][0]["interpolation"] = "STEP\nLINEAR"; },
       "at /animations/0/samplers/0/interpolation: is not an interpolation (\"STEP\\nLINEAR\")"},
      {"a tab in a key",
       [](json& d) {
         d["materials"] = {
             {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"extensions", {{"a\tb", 1}}}}}}}}};
       },
       "at /materials/0/pbrMetallicRoughness/baseColorTexture/extensions/a\\tb: is not an object"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    kvdtest::TempDir dir;
    kvdtest::GltfFixture gltf = Triangle();
    refusal.breakIt(gltf.document);
    std::ofstream(dir.file("broken.gltf")) << gltf.EmbeddedText();
    ExpectRefusedWithOneLine(Export(dir, "broken.gltf"), "broken.gltf", refusal.place);
  }
}

// Morph weights keyed before the earliest time the host's tick count holds are refused one by one,
// like the keys of a transform (where they had been taken at time 0), through either reader: the
// one scene builder checks both.
TEST(GltfRefusalsCommand, AMorphWeightKeyBeyondTheTicksIsRefusedByBothReaders) {
  kvdtest::TempDir good;
  std::ofstream(good.file("tri.gltf")) << Triangle().EmbeddedText();
  const Outcome written = Export(good, "tri.gltf");
  ASSERT_EQ(written.run.status, 0) << written.run.err;
  for (const char* reader : {"direct", "assimp"}) {
    SCOPED_TRACE(reader);
    kvdtest::TempDir dir;
    std::ofstream(dir.file("early.gltf")) << Triangle(-1e30f).EmbeddedText();
    ExpectRefusedWithOneLine(
        Export(dir, "early.gltf", reader), "early.gltf",
        "animation \"move\", morph weights of \"tri\": weight key 0 at -1e+30 s, beyond the");
  }
}

// The private folders of embedded images that scenes read so far left in folder.
std::string ImagesLeft(const std::string& folder) {
  std::string left;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("kvdexp-images-", 0) == 0) left += entry.path().string() + " ";
  return left;
}

// Every cut of a small GLB and of a small .gltf, read as the command reads it: refused with one line
// that names the file, no image of the file left behind; and through the command itself at a spread
// of cuts, exit 1 and nothing written.
TEST(GltfRefusalsCommand, EveryCutOfAGlbAndAGltfIsRefused) {
  kvdtest::GltfFixture gltf = Triangle();
  // An embedded image (a PNG signature alone), which a read that got as far as the materials would
  // write out into the temporary folder.
  gltf.document["images"] = {{{"uri", "data:image/png;base64,iVBORw0KGgo="}}};
  gltf.document["textures"] = {{{"source", 0}}};
  gltf.document["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  gltf.document["meshes"][0]["primitives"][0]["material"] = 0;
  const std::string text = gltf.EmbeddedText();
  const std::vector<char> glb = gltf.Glb();
  kvdtest::TempDir images;
  const char* oldTemp = std::getenv("TMPDIR");
  const std::string savedTemp = oldTemp ? oldTemp : "";
  setenv("TMPDIR", images.path().c_str(), 1);
  struct TempBack {
    bool had;
    std::string value;
    ~TempBack() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
  } back{oldTemp != nullptr, savedTemp};
  struct Whole {
    const char* name;
    std::string bytes;
  };
  const Whole files[] = {{"cut.gltf", text}, {"cut.glb", std::string(glb.begin(), glb.end())}};
  for (const Whole& whole : files) {
    SCOPED_TRACE(whole.name);
    kvdtest::TempDir dir;
    const std::string path = dir.file(whole.name);
    {
      std::ofstream(path, std::ios::binary) << whole.bytes;
      std::string error;
      ASSERT_TRUE(scene::LoadScene(path, {}, &error)) << error;
    }
    for (std::size_t length = 0; length < whole.bytes.size(); ++length) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.bytes.substr(0, length);
      std::string error;
      EXPECT_FALSE(scene::LoadScene(path, {}, &error)) << length;
      EXPECT_EQ(error.find(path + ": "), 0u) << length << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << length << ": " << error;
      EXPECT_TRUE(ImagesLeft(images.path()).empty()) << length << ": " << ImagesLeft(images.path());
    }
    for (std::size_t length = 0; length < whole.bytes.size(); length += whole.bytes.size() / 7) {
      kvdtest::TempDir run;
      std::ofstream(run.file(whole.name), std::ios::binary) << whole.bytes.substr(0, length);
      const Outcome outcome = Export(run, whole.name);
      EXPECT_EQ(outcome.run.status, 1) << length << ": " << outcome.run.err;
      EXPECT_EQ(std::count(outcome.run.err.begin(), outcome.run.err.end(), '\n'), 1) << outcome.run.err;
      EXPECT_TRUE(outcome.left.empty()) << length;
    }
  }
}

}  // namespace
