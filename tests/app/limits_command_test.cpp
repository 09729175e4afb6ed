// Scenes at and past the limits of the files and of the host, end to end through the kvdexp
// program: a mesh of more vertices than 16-bit numbers reach, frame ranges and key times beyond
// the host's ticks, node trees deeper than a scene may nest, and a bone file path longer than
// the dialog keeps. Every fixture is generated here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

using Result = kvdtest::ProgramRun;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

int ErrorLines(const std::string& err) {
  int count = 0;
  for (std::size_t at = err.find("kvdexp: error: "); at != std::string::npos;
       at = err.find("kvdexp: error: ", at + 1))
    ++count;
  return count;
}

// The error lines that give a reason: a run the plug-in made and that wrote nothing ends with one
// more, which says so.
int ReasonLines(const std::string& err) {
  const std::string last = "kvdexp: error: the export had 1 error, no file written\n";
  const bool told =
      err.size() >= last.size() && err.compare(err.size() - last.size(), last.size(), last) == 0;
  return ErrorLines(err) - (told ? 1 : 0);
}

// A columns x rows quad grid in the host's XY plane, two triangles a quad turned to +Z, one
// texture vertex a vertex.
struct Grid {
  int columns, rows;
  Point3 Vertex(int i) const { return {float(i % (columns + 1)), float(i / (columns + 1)), 0}; }
  std::vector<std::array<int, 3>> Faces() const {
    std::vector<std::array<int, 3>> faces;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) {
        const int a = y * (columns + 1) + x, b = a + 1, c = b + columns + 1, d = a + columns + 1;
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
      }
    return faces;
  }
  int VertexCount() const { return (columns + 1) * (rows + 1); }
  Point3 Uv(int i) const { return {Vertex(i).x / columns, Vertex(i).y / rows, 0}; }

  std::string KvScene() const {
    std::string vertices, uvs, faces;
    for (int i = 0; i < VertexCount(); ++i) {
      const Point3 p = Vertex(i), uv = Uv(i);
      vertices += (i ? ",[" : "[") + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ",0]";
      uvs += (i ? ",[" : "[") + std::to_string(uv.x) + "," + std::to_string(uv.y) + "]";
    }
    bool first = true;
    for (const auto& f : Faces()) {
      faces += (first ? "[" : ",[") + std::to_string(f[0]) + "," + std::to_string(f[1]) + "," +
               std::to_string(f[2]) + "]";
      first = false;
    }
    return R"({"version": 1, "materials": [{"name": "Grid"}], "nodes": [{"name": "grid", "material": "Grid",
      "object": {"type": "mesh", "vertices": [)" +
           vertices + "], \"faces\": [" + faces + "], \"textureVertices\": [" + uvs + "]}}]}";
  }

  // The triangles as the file must draw them: Y and Z exchanged, v flipped, each turned as it was.
  std::vector<meshtest::Triangle> FileTriangles() const {
    std::vector<meshtest::Triangle> out;
    for (const auto& f : Faces()) {
      meshtest::Triangle t;
      for (int k = 0; k < 3; ++k) {
        const Point3 p = Vertex(f[k]);
        // The texture coordinates went through the text with six decimals.
        const Point3 uv = {std::stof(std::to_string(Uv(f[k]).x)), std::stof(std::to_string(Uv(f[k]).y)), 0};
        t[k] = {p.x, p.z, p.y, uv.x, 1.0f - uv.y};
      }
      out.push_back(t);
    }
    return out;
  }
};

// A glTF file of one node that moves from frame 0 to a key lastKey seconds later, its buffer in a
// file beside it.
void WriteMovingNodeGltf(const std::string& path, float lastKey) {
  const float data[8] = {0, lastKey, 0, 0, 0, 1, 0, 0};
  std::ofstream(path + ".bin", std::ios::binary).write(reinterpret_cast<const char*>(data), sizeof(data));
  std::ostringstream max;
  max << lastKey;
  WriteText(path, R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
    "nodes": [{"name": "mover"}],
    "buffers": [{"byteLength": 32, "uri": ")" +
                      std::filesystem::path(path + ".bin").filename().string() + R"("}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 8},
                    {"buffer": 0, "byteOffset": 8, "byteLength": 24}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [)" +
                      max.str() + R"(]},
                  {"bufferView": 1, "componentType": 5126, "count": 2, "type": "VEC3"}],
    "animations": [{"name": "long", "samplers": [{"input": 0, "output": 1}],
                    "channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}]}]})");
}

// A chain of count nodes, each the only child of the one before.
std::string GltfChain(int count) {
  std::string nodes;
  for (int i = 0; i < count; ++i) {
    nodes += (i ? ",{" : "{") + std::string("\"name\": \"n") + std::to_string(i) + "\"";
    if (i + 1 < count) nodes += ", \"children\": [" + std::to_string(i + 1) + "]";
    nodes += "}";
  }
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)" + nodes + "]}";
}

std::string KvSceneChain(int count) {
  std::string text = R"({"version": 1, "nodes": [)";
  for (int i = 0; i < count; ++i) text += (i ? ", \"children\": [{" : "{") + std::string("\"name\": \"n\"");
  for (int i = 0; i < count; ++i) text += i + 1 < count ? "}]" : "}";
  return text + "]}";
}

// A triangle that moves from z = -10 at the first key to z = +10 at frame 10.
std::string KvSceneMovingTriangle(int firstKey) {
  const std::string f = std::to_string(firstKey);
  return R"({"version": 1, "animationRange": [0, 10], "materials": [{"name": "M"}], "nodes": [{"name": "tri",
    "material": "M", "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
    "faces": [[0, 1, 2]], "textureVertices": [[0, 0], [1, 0], [0, 1]],
    "vertexKeys": [{"frame": )" +
         f + R"(, "value": [[0, 0, -10], [1, 0, -10], [0, 1, -10]]},
                   {"frame": 10, "value": [[0, 0, 10], [1, 0, 10], [0, 1, 10]]}]}}]})";
}

class LimitsCommand : public ::testing::Test {
 protected:
  Result Export(const std::string& scene, std::vector<std::string> choices) {
    std::vector<std::string> args = {"export", scene, work.file("out.kvd"), "--no-log-window"};
    args.insert(args.end(), choices.begin(), choices.end());
    kvdtest::ProgramOptions options;
    options.folder = work.path();
    return kvdtest::RunKvdexp(args, options);
  }
  bool Written(const std::string& name) const { return std::filesystem::exists(work.file(name)); }

  kvdtest::TempDir work, scenes;
};

// 90,601 vertices: more than one record holds and more than 16-bit numbers reach.
TEST_F(LimitsCommand, AThreeHundredByThreeHundredGridExportsInRecordsThatFit) {
  const Grid grid{300, 300};
  ASSERT_EQ(grid.VertexCount(), 90601);
  const std::string scene = scenes.file("grid.kvscene");
  WriteText(scene, grid.KvScene());

  Result r = Export(scene, {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ErrorLines(r.err), 0) << r.err;

  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(work.file("out.kvd"), &model, &error)) << error;
  ASSERT_GE(model.meshes.size(), 3u);
  EXPECT_EQ(model.meshCount, model.meshes.size());
  std::vector<meshtest::Triangle> drawn;
  for (std::size_t p = 0; p < model.meshes.size(); ++p) {
    const Kvd2Mesh& part = model.meshes[p];
    EXPECT_EQ(std::string(part.name), p == 0 ? std::string("grid") : "grid#" + std::to_string(p));
    EXPECT_GT(part.vertexCount, 0) << part.name;  // at most 32,767 in the signed 16-bit field
    EXPECT_EQ(part.materialKey, model.meshes[0].materialKey);
    for (const auto& t : meshtest::FileTriangles(part)) drawn.push_back(t);
  }
  // Every triangle once, each turned as in the scene.
  EXPECT_EQ(drawn.size(), 180000u);
  EXPECT_EQ(meshtest::Bag(drawn), meshtest::Bag(grid.FileTriangles()));
}

// Ranges and key times the host cannot count, and trees deeper than a scene may nest: one line
// each, refused before anything is written.
TEST_F(LimitsCommand, ScenesBeyondTheHostsTicksAndDepthAreRefused) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const std::string&)> write;
    std::vector<std::string> choices;
    std::string reason;
  };
  const Case cases[] = {
      {"a range of 13,421,772 frames",
       "range.kvscene",
       [](const std::string& path) {
         WriteText(path, R"({"version": 1, "animationRange": [-13421772, -1], "nodes": [{"name": "box",
           "object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}]})");
       },
       {"--animations"},
       "Sampled range is too long: From -13421772 to To -1 is 13421772 frames, the file holds at most 65535, "
       "no model file written"},
      {"a glTF animation of 10^6 s",
       "long.gltf",
       [](const std::string& path) { WriteMovingNodeGltf(path, 1e6f); },
       {"--animations"},
       "animation \"long\" lasts 1e+06 s, beyond the 447392 s the host's tick count holds"},
      {"a glTF animation of 10^30 s",
       "longer.gltf",
       [](const std::string& path) { WriteMovingNodeGltf(path, 1e30f); },
       {"--animations"},
       "animation \"long\" lasts 1e+30 s, beyond the 447392 s the host's tick count holds"},
      {"a .kvscene key before the first frame the host counts",
       "early.kvscene",
       [](const std::string& path) { WriteText(path, KvSceneMovingTriangle(-13421773)); },
       {},
       "early.kvscene: at /nodes/0/object/vertexKeys/0/frame: the number must lie between -13421772 and "
       "13421772"},
      {"a glTF chain of 6,000 nodes",
       "chain.gltf",
       [](const std::string& path) { WriteText(path, GltfChain(6000)); },
       {},
       "nodes nest deeper than 1000 levels (node \"n1000\")"},
      {"a .kvscene chain of 6,000 nodes",
       "chain.kvscene",
       [](const std::string& path) { WriteText(path, KvSceneChain(6000)); },
       {},
       ": nodes nest deeper than 1000 levels"},
  };
  for (const Case& c : cases) {
    const std::string scene = scenes.file(c.file);
    c.write(scene);
    // glTF files have two readers, and both refuse the same.
    const bool gltf = std::filesystem::path(c.file).extension() == ".gltf";
    for (const char* reader : {"direct", "assimp"}) {
      if (!gltf && std::string(reader) == "assimp") continue;
      SCOPED_TRACE(std::string(c.name) + (gltf ? std::string(", read by ") + reader : ""));
      std::vector<std::string> choices = c.choices;
      if (gltf) choices.insert(choices.end(), {"--reader", reader});
      Result r = Export(scene, choices);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(ReasonLines(r.err), 1) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err.substr(0, 2000);
      EXPECT_FALSE(Written("out.kvd"));
      EXPECT_FALSE(Written("out.kvdbone"));
    }
  }
}

// Keys further apart than a tick count can span still blend between them: at frame 0 the
// triangle is all but at its last key's z = +10.
TEST_F(LimitsCommand, KeysFarApartBlendAcrossTheWholeSpan) {
  const std::string scene = scenes.file("far.kvscene");
  WriteText(scene, KvSceneMovingTriangle(-13421772));
  Result r = Export(scene, {"--static-frame", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(work.file("out.kvd"), &model, &error)) << error;
  ASSERT_EQ(model.meshes.size(), 1u);
  const double expected = -10.0 + 20.0 * 13421772.0 / 13421782.0;
  for (const Kvd2Vertex& v : model.meshes[0].vertices) EXPECT_NEAR(v.position[1], expected, 1e-3);  // host z
}

// The bone path field keeps 258 characters; a longer path is refused whole instead of written
// cut, and the run writes nothing.
TEST_F(LimitsCommand, ABonePathLongerThanTheFieldKeepsIsRefused) {
  const std::string scene = scenes.file("bones.kvscene");
  WriteText(scene, R"({"version": 1, "nodes": [{"name": "Bone01", "object": {"type": "bone"}}]})");
  std::string folder = work.path();
  while (folder.size() < 250) {
    folder += "/" + std::string(60, 'd');
    std::filesystem::create_directory(folder);
  }
  const std::string bonePath = folder + "/skeleton.kvdbone";
  ASSERT_GT(bonePath.size(), 258u);
  Result r = Export(scene, {"--bones", "--bone-file", bonePath});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(ReasonLines(r.err), 1) << r.err;
  // The command may hand the plug-in the path relative to the folder it runs in.
  for (const char* part : {"kvdexp: error: Bone file path ", "/skeleton.kvdbone is ",
                           " characters, a bone path holds at most 258, no bone file written"})
    EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
  EXPECT_FALSE(Written("out.kvd"));
  EXPECT_FALSE(std::filesystem::exists(bonePath));
  EXPECT_FALSE(std::filesystem::exists(bonePath.substr(0, 258)));
}

}  // namespace
