// Meshes worked on side by side: an export with --threads 4, or with the default count, writes the
// same bytes and the same log, line for line, as one with --threads 1, which starts no thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/capture/material_test_scene.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

using nlohmann::json;

// A grid of quads with a texture seam down one column (those corners take texture vertices of
// their own, so vertices split), colours when asked, and keyed vertices when asked.
json grid(int columns, int rows, float height, bool colors, bool keyed) {
  json vertices = json::array(), textureVertices = json::array(), faces = json::array(),
       textureFaces = json::array(), colorList = json::array(), moved = json::array();
  const int stride = columns + 1;
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= columns; ++x) {
      vertices.push_back({x, y, height * ((x * y) % 3)});
      moved.push_back({x, y, height + 1.0f});
      textureVertices.push_back({float(x) / float(columns), float(y) / float(rows)});
      colorList.push_back({float(x % 2), float(y % 2), 0.5});
    }
  }
  const int seamStart = stride * (rows + 1);
  for (int i = 0; i < seamStart; ++i) textureVertices.push_back({0.5f + float(i % stride) / 97.0f, 0.25f});
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const int a = y * stride + x, b = a + 1, c = a + stride + 1, d = a + stride;
      const int shift = x == columns / 2 ? seamStart : 0;
      faces.push_back({a, b, c});
      faces.push_back({a, c, d});
      textureFaces.push_back({a + shift, b + shift, c + shift});
      textureFaces.push_back({a + shift, c + shift, d + shift});
    }
  }
  json mesh = {{"type", "mesh"},          {"vertices", vertices}, {"faces", faces},
               {"textureVertices", textureVertices}, {"textureFaces", textureFaces}};
  if (colors) mesh["colors"] = colorList;
  if (keyed) mesh["vertexKeys"] = json::array({{{"frame", 4}, {"value", moved}}});
  return mesh;
}

// Meshes of several sizes with lights, a tag, a skinned mesh and a mesh without material (left
// out with an error, so the run exits 1 with every other file written) between them, so that the
// lines of every kind interleave. Their materials have textures, made while the walk goes on: two
// images and one that is missing (an error and the stand-in).
std::string sceneText() {
  json nodes = json::array();
  nodes.push_back({{"name", "Bone01"}, {"object", {{"type", "bone"}, {"length", 4}, {"width", 1}}},
                   {"transform", {{"positionKeys", {{{"frame", 0}, {"value", {0, 0, 0}}},
                                                    {{"frame", 4}, {"value", {0, 2, 0}}}}}}}});
  nodes.push_back({{"name", "Bone02"}, {"object", {{"type", "bone"}, {"length", 4}, {"width", 1}}},
                   {"transform", {{"position", {4, 0, 0}}}}});
  for (int m = 0; m < 9; ++m) {
    json node = {{"name", "Mesh" + std::to_string(m)},
                 {"material", m % 3 == 0 ? "Plain" : m % 3 == 1 ? "Stone" : "Lost"},
                 {"properties", {"part = " + std::to_string(m)}},
                 {"object", grid(6 + 7 * m, 3 + 5 * m, 0.25f * float(m), m % 2 == 0, m % 3 == 1)},
                 {"transform", {{"positionKeys", {{{"frame", 0}, {"value", {m, 0, 0}}},
                                                  {{"frame", 4}, {"value", {m, 3, 1}}}}}}}};
    if (m == 4) {
      json points = json::array();
      const int count = (6 + 7 * m + 1) * (3 + 5 * m + 1);
      for (int v = 0; v < count; ++v) points.push_back({{0, 0.25}, {1, 0.75}});
      node["modifiers"] = {{{"type", "skin"}, {"bones", {"Bone01", "Bone02"}}, {"points", points}}};
    }
    if (m == 6) node.erase("material");
    nodes.push_back(node);
    if (m == 2) nodes.push_back({{"name", "tagMuzzle"}, {"object", {{"type", "helper"}}}});
    if (m == 5) nodes.push_back({{"name", "Lamp"}, {"object", {{"type", "light"}, {"lightType", "omni"}}}});
  }
  json scene = {{"version", 1},
                {"frameRate", 30},
                {"animationRange", {0, 4}},
                {"materials", {{{"name", "Plain"}, {"type", "standard"}, {"diffuse", "wood.tga"}},
                               {{"name", "Stone"}, {"type", "standard"}, {"diffuse", "stone.bmp"}},
                               {{"name", "Lost"}, {"type", "standard"}, {"diffuse", "missing.png"}}}},
                {"nodes", nodes}};
  return scene.dump();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
  kvdtest::ProgramRun run;
  std::string model, bones, images;
};

// Every run in the same folder, so that the log's lines name the same paths. No thread count is
// the default one. The run leaves an object out and writes the rest all the same.
Outcome exportWith(const kvdtest::TempDir& dir, const std::string& threads, const std::string& sampling) {
  for (const char* file : {"out.kvd", "out.kvdbone", "wood.png", "stone.png", "missing.png"})
    std::filesystem::remove(dir.file(file));
  std::vector<std::string> arguments{
      "export", "scene.kvscene", "out.kvd", "--objects",    "--animations", "--from",       "0",     "--to",
      "4",      "--bones",       "--skin",  "--log-window", "-v",           "--keep-going", sampling};
  if (!threads.empty()) arguments.insert(arguments.end(), {"--threads", threads});
  Outcome outcome;
  outcome.run = kvdtest::RunKvdexpIn(dir.path(), arguments);
  outcome.model = fileText(dir.file("out.kvd"));
  outcome.bones = fileText(dir.file("out.kvdbone"));
  for (const char* image : {"wood.png", "stone.png", "missing.png"}) outcome.images += fileText(dir.file(image)) + "|";
  return outcome;
}

TEST(WorkerThreadsCommand, FourThreadsAndTheDefaultWriteWhatOneWrites) {
  kvdtest::TempDir dir;
  std::ofstream(dir.file("scene.kvscene"), std::ios::binary) << sceneText();
  ASSERT_TRUE(materialtest::WriteImage(dir.file("wood.tga"), 40, 24));
  ASSERT_TRUE(materialtest::WriteImage(dir.file("stone.bmp"), 16, 16, IL_TYPE_UNKNOWN, 9));
  for (const char* sampling : {"--sample-matrix", "--sample-vertex"}) {
    const Outcome one = exportWith(dir, "1", sampling);
    ASSERT_EQ(one.run.status, 1) << sampling << "\n" << one.run.err;
    ASSERT_FALSE(one.model.empty()) << sampling;
    // The scene is what the test means it to be: meshes split, one is left out, one is skinned.
    EXPECT_NE(one.run.err.find("possbility of wrong mapping"), std::string::npos) << one.run.err;
    EXPECT_NE(one.run.err.find("Object [Mesh6] has no material, object left out"), std::string::npos);
    EXPECT_NE(one.run.err.find("[KvdExp::FindModifier] Find Modifier Skin"), std::string::npos);
    EXPECT_NE(one.run.err.find("missing.png for material Lost: could not open file"), std::string::npos);
    EXPECT_NE(one.run.err.find("inserting material file [stone.png]"), std::string::npos);
    for (const char* threads : {"4", "", "4", ""}) {
      const Outcome many = exportWith(dir, threads, sampling);
      EXPECT_EQ(many.run.status, one.run.status) << sampling << " --threads " << threads;
      EXPECT_TRUE(many.model == one.model) << sampling << " --threads " << threads << ": the model files differ";
      EXPECT_TRUE(many.bones == one.bones) << sampling << " --threads " << threads << ": the bone files differ";
      EXPECT_TRUE(many.images == one.images) << sampling << " --threads " << threads << ": the images differ";
      EXPECT_EQ(many.run.err, one.run.err) << sampling << " --threads " << threads;
      EXPECT_EQ(many.run.out, one.run.out) << sampling << " --threads " << threads;
    }
  }
}

// Files read through both readers, with skins, takes, textures and quads (the FBX), exported frame
// by frame: the frames the host evaluates ahead, the meshes built and converted on the workers and
// the quads split there give what one thread gives.
TEST(WorkerThreadsCommand, InterchangeFilesWriteWhatOneThreadWrites) {
  const std::string blender = std::string(KVDEXP_SOURCE_DIR) + "/tests/data/blender/";
  for (const std::string& scene : {blender + "hero.glb", blender + "hero.fbx", blender + "shapes.glb"}) {
    kvdtest::TempDir dir;
    std::vector<std::string> outcomes;
    for (const char* threads : {"1", "", "3"}) {
      std::vector<std::string> arguments{"export", scene, "out.kvd", "--animations", "--bones", "--skin",
                                         "--sample-vertex", "-v"};
      if (*threads) arguments.insert(arguments.end(), {"--threads", threads});
      const kvdtest::ProgramRun run = kvdtest::RunKvdexpIn(dir.path(), arguments);
      ASSERT_EQ(run.status, 0) << scene << "\n" << run.err;
      // Images taken out of the file go to a private folder of each run's own name.
      const std::string log = std::regex_replace(run.err, std::regex("kvdexp-images-[0-9]+-[A-Za-z0-9]+"), "IMAGES");
      outcomes.push_back(fileText(dir.file("out.kvd")) + "|" + fileText(dir.file("out.kvdbone")) + "|" + log + "|" +
                         run.out);
    }
    ASSERT_GT(outcomes[0].size(), 10000u) << scene;
    EXPECT_TRUE(outcomes[1] == outcomes[0]) << scene << ": the default thread count differs from one thread";
    EXPECT_TRUE(outcomes[2] == outcomes[0]) << scene << ": three threads differ from one";
  }
}

TEST(WorkerThreadsCommand, ThreadCountOutsideTheRangeIsAUsageError) {
  for (const char* threads : {"0", "-2", "65", "many"}) {
    const kvdtest::ProgramRun run =
        kvdtest::RunKvdexp({"export", "scene.kvscene", "out.kvd", "--threads", threads});
    EXPECT_EQ(run.status, 2) << threads << "\n" << run.err;
  }
}

}  // namespace
