// Scenes made in Blender and written by Blender's own FBX and glTF exporters (tests/data/blender,
// made by scripts/blender/), exported by the command and compared vertex by vertex, frame by
// frame, with Blender's own evaluation of the same frames: the model is what the artist made.
// The written vertices are posed as the engine poses them; Blender's (x, y, z) is the model
// file's (x, z, y), one unit for one unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 0.001;  // a millimetre, in Blender's metres

using Point = std::array<double, 3>;

std::string DataFile(const std::string& name) {
  return std::string(KVDEXP_SOURCE_DIR) + "/tests/data/blender/" + name;
}

// ---- Blender's side: every vertex of every mesh, one position a frame, world space.

struct BlenderVertex {
  std::string object;
  std::vector<Point> track;              // one position a frame of the take
  std::array<int, 3> color{-1, -1, -1};  // as painted, where the mesh has colours
};

struct BlenderTake {
  int frameCount = 0;
  std::vector<BlenderVertex> vertices;
};

std::map<std::string, BlenderTake> ReadBlender(const std::string& dump) {
  std::ifstream in(DataFile(dump));
  const nlohmann::json json = nlohmann::json::parse(in);
  std::map<std::string, BlenderTake> takes;
  for (const auto& take : json.at("takes")) {
    BlenderTake& out = takes[take.at("name").get<std::string>()];
    out.frameCount = static_cast<int>(take.at("frames").size());
    for (const auto& [object, mesh] : take.at("meshes").items()) {
      const auto& frames = mesh.at("positions");
      const std::size_t count = frames.at(0).size() / 3, first = out.vertices.size();
      out.vertices.resize(first + count);
      for (std::size_t v = 0; v < count; ++v) {
        BlenderVertex& vertex = out.vertices[first + v];
        vertex.object = object;
        for (const auto& frame : frames)
          vertex.track.push_back({frame.at(3 * v).get<double>(), frame.at(3 * v + 1).get<double>(),
                                  frame.at(3 * v + 2).get<double>()});
        if (mesh.contains("colors"))
          for (int c = 0; c < 3; ++c) vertex.color[c] = mesh.at("colors").at(3 * v + c).get<int>();
      }
    }
  }
  return takes;
}

// ---- The engine's side: the written vertices posed frame by frame.

struct PosedVertex {
  std::string mesh;
  std::vector<Point> track;  // Blender's axes
  std::uint32_t color = 0;
};

Point Transform(const float p[3], const float (&m)[4][4]) {
  Point out;
  for (int c = 0; c < 3; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
  return out;
}

void Multiply(const float (&a)[4][4], const float (&b)[4][4], float (&out)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      out[r][c] = 0;
      for (int k = 0; k < 4; ++k) out[r][c] += a[r][k] * b[k][c];
    }
}

// File axes (Y up) to Blender's (Z up).
Point Blender(const Point& p) { return {p[0], p[2], p[1]}; }

// Vertex sampling: the frame's vertices as stored. Matrix sampling: the vertices once, carried by
// the mesh's matrix of the frame; a skinned vertex is carried by the mesh's first matrix into the
// place where the bones start from, then by its bones' matrices of the frame, blended by weight.
std::vector<PosedVertex> PoseModel(const Kvd2Model& model, const Kvd2BoneFile* bones) {
  std::map<int, const Kvd2BoneRecord*> boneByNumber;
  if (bones)
    for (const Kvd2BoneRecord& bone : bones->bones) boneByNumber[bone.index] = &bone;
  std::vector<PosedVertex> posed;
  for (const Kvd2Mesh& mesh : model.meshes) {
    const std::size_t count = static_cast<std::size_t>(mesh.vertexCount);
    for (std::size_t v = 0; v < count; ++v) {
      PosedVertex vertex;
      vertex.mesh = mesh.name;
      vertex.color = mesh.vertices[v].color;
      for (int f = 0; f < model.frameCount; ++f) {
        if (!model.sampleMatrix) {
          const float* p = mesh.vertices[f * count + v].position;
          vertex.track.push_back(Blender({p[0], p[1], p[2]}));
          continue;
        }
        const float(&own)[4][4] = mesh.matrices[f].m;
        if (!mesh.hasSkin || !bones || mesh.weights[v].items.empty()) {
          vertex.track.push_back(Blender(Transform(mesh.vertices[v].position, own)));
          continue;
        }
        float blended[4][4] = {}, skinning[4][4];
        float total = 0;
        for (const Kvd2Weight& w : mesh.weights[v].items) {
          const Kvd2BoneRecord& bone = *boneByNumber.at(w.boneIndex);
          Multiply(mesh.matrices[0].m, bone.matrices.at(f).m, skinning);
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) blended[r][c] += w.weight * skinning[r][c];
          total += w.weight;
        }
        for (auto& row : blended)
          for (float& value : row) value /= total;
        vertex.track.push_back(Blender(Transform(mesh.vertices[v].position, blended)));
      }
      posed.push_back(std::move(vertex));
    }
  }
  return posed;
}

double Distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

bool StartsWith(const std::string& text, const std::string& start) {
  return !start.empty() && text.compare(0, start.size(), start) == 0;
}

// Each written vertex follows the Blender vertex it stays nearest to over the whole take (vertices
// split at a seam follow one Blender vertex together); worst is the largest distance on any frame.
// Every Blender vertex must be followed by some written one within the tolerance.
struct Comparison {
  double worst = 0;
  std::size_t unfollowed = 0;  // Blender vertices no written vertex follows within the tolerance
  std::vector<int> followed;   // per written vertex, its Blender vertex
};

Comparison Compare(const std::vector<PosedVertex>& written, const BlenderTake& blender) {
  Comparison result;
  std::vector<bool> reached(blender.vertices.size(), false);
  for (const PosedVertex& vertex : written) {
    double best = std::numeric_limits<double>::infinity();
    int bestIndex = -1;
    for (std::size_t b = 0; b < blender.vertices.size(); ++b) {
      const std::vector<Point>& track = blender.vertices[b].track;
      // Followed as far as it may still be the nearest or within the tolerance.
      const double enough = std::max(best, kTolerance);
      double farthest = 0;
      for (std::size_t f = 0; f < track.size() && f < vertex.track.size() && farthest <= enough; ++f)
        farthest = std::max(farthest, Distance(vertex.track[f], track[f]));
      if (farthest < best) best = farthest, bestIndex = static_cast<int>(b);
      // Blender vertices that stand together (a cap's centre on another's) are all followed.
      if (farthest <= kTolerance) reached[b] = true;
    }
    result.worst = std::max(result.worst, best);
    result.followed.push_back(bestIndex);
  }
  result.unfollowed = static_cast<std::size_t>(std::count(reached.begin(), reached.end(), false));
  return result;
}

// ---- The exports.

struct Take {
  const char* files;    // what --all-takes names its files after ("walk" gives out_walk.kvd)
  const char* blender;  // Blender's take it plays
};

struct SceneFile {
  const char* file;
  const char* reader;        // "direct" or "assimp"
  const char* dump;          // Blender's evaluation
  std::vector<Take> takes;   // the file's takes in order; none for a file without animation
  const char* morphed = "";  // the object whose vertices move under its node
};

// Blender's default FBX and glTF files (the props' glTF with its modifiers applied), read by every
// reader, and an FBX whose transforms Blender applied.
const SceneFile kFiles[] = {
    {"hero.fbx", "direct", "hero.json", {{"Armature_walk", "walk"}, {"Armature_wave", "wave"}}},
    {"hero.glb", "direct", "hero.json", {{"walk", "walk"}, {"wave", "wave"}}},
    {"hero.glb", "assimp", "hero.json", {{"walk", "walk"}, {"wave", "wave"}}},
    {"shapes.fbx", "direct", "shapes.json", {{"BoxAction", "Move"}, {"Box_BoxAction", "Move"}}, "Ball"},
    {"shapes_applied.fbx",
     "direct",
     "shapes.json",
     {{"BoxAction", "Move"}, {"Box_BoxAction", "Move"}},
     "Ball"},
    {"shapes.glb", "direct", "shapes.json", {{"Move", "Move"}}, "Ball"},
    {"shapes.glb", "assimp", "shapes.json", {{"Move", "Move"}}, "Ball"},
    {"props.fbx", "direct", "props.json", {}},
    {"props.glb", "direct", "props.json", {}},
    {"props.glb", "assimp", "props.json", {}},
};

struct Mode {
  const char* name;
  std::vector<std::string> arguments;
  bool everyTake;
  bool matrices;
};

const Mode kModes[] = {
    {"vertex sampling", {"--animations", "--sample-vertex"}, false, false},
    {"matrix sampling", {"--animations", "--sample-matrix", "--bones", "--skin"}, false, true},
    {"every take, vertex sampling", {"--all-takes", "--animations", "--sample-vertex"}, true, false},
    {"every take, matrix sampling",
     {"--all-takes", "--animations", "--sample-matrix", "--bones", "--skin"},
     true,
     true},
};

kvdtest::ProgramRun Export(const kvdtest::TempDir& dir, const SceneFile& file,
                           const std::vector<std::string>& more) {
  std::vector<std::string> arguments = {"export", DataFile(file.file), dir.file("out.kvd"), "--reader",
                                        file.reader};
  arguments.insert(arguments.end(), more.begin(), more.end());
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  options.timeoutSeconds = 300;
  return kvdtest::RunKvdexp(arguments, options);
}

// The file exported as it is, with no choice given, and its model file read back.
void ExportAndRead(const SceneFile& file, Kvd2Model* model) {
  kvdtest::TempDir dir;
  const kvdtest::ProgramRun run = Export(dir, file, {});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(dir.file("out.kvd"), model, &error)) << error;
}

std::string CaseName(const SceneFile& file, const Mode& mode) {
  return std::string(file.file) + " (" + file.reader + " reader), " + mode.name;
}

// One export of a file in one mode, each model it writes compared with Blender's take.
void CheckExport(const SceneFile& file, const Mode& mode, const std::map<std::string, BlenderTake>& blender) {
  const std::string name = CaseName(file, mode);
  SCOPED_TRACE(name);
  kvdtest::TempDir dir;
  const kvdtest::ProgramRun run = Export(dir, file, mode.arguments);
  ASSERT_EQ(run.status, 0) << run.err;

  // The first take, or every take into files of its own; a file without animation gives the one
  // model.
  std::vector<std::pair<std::string, std::string>> models;  // model file, Blender's take
  if (file.takes.empty())
    models.push_back({"out", ""});
  else if (!mode.everyTake)
    models.push_back({"out", file.takes[0].blender});
  else
    for (const Take& take : file.takes) models.push_back({std::string("out_") + take.files, take.blender});

  for (const auto& [stem, takeName] : models) {
    SCOPED_TRACE(stem);
    const BlenderTake& take = blender.at(takeName);
    Kvd2Model model;
    std::string error;
    ASSERT_TRUE(ReadKvd2ModelFromPath(dir.file(stem + ".kvd"), &model, &error)) << error;
    ASSERT_EQ(model.frameCount, take.frameCount);
    Kvd2BoneFile bones;
    const bool boned = mode.matrices && fs::exists(dir.file(stem + ".kvdbone"));
    if (boned) {
      ASSERT_TRUE(ReadKvd2BoneFileFromPath(dir.file(stem + ".kvdbone"), &bones, &error)) << error;
      ASSERT_EQ(bones.frameCount, take.frameCount);
    }

    // A mesh whose vertices move under its node cannot be matrix-sampled: the run says which,
    // and what keeps its motion. It is compared at its first frame only.
    std::vector<PosedVertex> posed = PoseModel(model, boned ? &bones : nullptr);
    BlenderTake compared = take;
    const bool warned = run.err.find("its vertices move under its node") != std::string::npos;
    if (mode.matrices && *file.morphed) {
      EXPECT_NE(run.err.find(std::string("[") + file.morphed + "]: its vertices move under its node"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("--sample-vertex"), std::string::npos) << run.err;
      for (PosedVertex& v : posed)
        if (StartsWith(v.mesh, file.morphed)) v.track.resize(1);
      for (BlenderVertex& v : compared.vertices)
        if (v.object == file.morphed) v.track.resize(1);
    } else {
      EXPECT_FALSE(warned) << run.err;
    }
    const Comparison comparison = Compare(posed, compared);
    std::printf("  %s, %s: %zu vertices, %d frames, at most %.6f from Blender\n", name.c_str(), stem.c_str(),
                posed.size(), model.frameCount, comparison.worst);
    EXPECT_LE(comparison.worst, kTolerance);
    EXPECT_EQ(comparison.unfollowed, 0u) << "Blender vertices that no written vertex follows";
  }
}

TEST(BlenderScenes, EveryMeshStandsWhereBlenderShowsIt) {
  for (const SceneFile& file : kFiles) {
    const std::map<std::string, BlenderTake> blender = ReadBlender(file.dump);
    for (const Mode& mode : kModes) CheckExport(file, mode, blender);
  }
}

// kvdexp tree shows the rate and range each file gives, and names the take, from every reader.
TEST(BlenderScenes, TreeShowsEachFilesRateRangeAndTake) {
  const struct {
    const char* file;
    const char* reader;
    const char* head;   // the first two lines
    const char* takes;  // the list of takes
  } cases[] = {
      {"hero.glb", "direct",
       "Frame rate: 24 fps (the rate the take's keys fall on)\nAnimation range: frames 1 to 25 (take "
       "\"walk\")\n",
       "Takes:\n  walk: frames 1 to 25\n  wave: frames 1 to 13\n"},
      {"hero.glb", "assimp",
       "Frame rate: 24 fps (the rate the take's keys fall on)\nAnimation range: frames 1 to 25 (take "
       "\"walk\")\n",
       "Takes:\n  walk: frames 1 to 25\n  wave: frames 1 to 13\n"},
      {"hero.fbx", "direct",
       "Frame rate: 24 fps (the file's own)\nAnimation range: frames 0 to 24 (take \"Armature|walk\")\n",
       "Takes:\n  Armature|walk: frames 0 to 24\n  Armature|wave: frames 0 to 12\n"},
      {"shapes.glb", "direct",
       "Frame rate: 24 fps (the rate the take's keys fall on)\nAnimation range: frames 1 to 20 (take "
       "\"Move\")\n",
       "Takes:\n  Move: frames 1 to 20\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " (" + c.reader + " reader)");
    const kvdtest::ProgramRun run = kvdtest::RunKvdexp({"tree", DataFile(c.file), "--reader", c.reader});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(c.head, 0), 0u) << run.out;
    EXPECT_NE(run.out.find(c.takes), std::string::npos) << run.out;
  }
}

// The parts of one object, one a material, are named after the object and the material, the same
// from every file; single meshes keep their object's name.
TEST(BlenderScenes, EachPartIsNamedAfterItsObjectAndItsMaterialFromEveryFile) {
  const std::map<std::string, std::vector<std::string>> kParts = {{"hero.json", {"Hero_Cloth", "Hero_Skin"}},
                                                                  {"shapes.json", {"Ball", "Box"}}};
  for (const SceneFile& file : kFiles) {
    auto expected = kParts.find(file.dump);
    if (expected == kParts.end()) continue;
    SCOPED_TRACE(std::string(file.file) + " (" + file.reader + " reader)");
    Kvd2Model model;
    ASSERT_NO_FATAL_FAILURE(ExportAndRead(file, &model));
    std::vector<std::string> names;
    for (const Kvd2Mesh& mesh : model.meshes) names.push_back(mesh.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected->second);
  }
}

// The props as painted: every written vertex carries the colour Blender shows at its place, and
// every file gives the same meshes with the same vertex counts.
const SceneFile kPaintedFiles[] = {
    {"props.fbx", "direct", "props.json", {}},
    {"props.glb", "direct", "props.json", {}},
    {"props.glb", "assimp", "props.json", {}},
};

TEST(BlenderScenes, ThePropsKeepTheirPaintAndTheirVerticesFromEveryFile) {
  const BlenderTake painted = ReadBlender("props.json").at("");
  std::vector<std::pair<std::string, int>> firstCounts;  // mesh, vertices
  for (const SceneFile& file : kPaintedFiles) {
    SCOPED_TRACE(std::string(file.file) + " (" + file.reader + " reader)");
    Kvd2Model model;
    ASSERT_NO_FATAL_FAILURE(ExportAndRead(file, &model));
    const std::vector<PosedVertex> posed = PoseModel(model, nullptr);
    const Comparison comparison = Compare(posed, painted);
    EXPECT_LE(comparison.worst, kTolerance);
    int wrong = 0;
    for (std::size_t v = 0; v < posed.size(); ++v) {
      const std::array<int, 3>& expected = painted.vertices[comparison.followed[v]].color;
      const std::uint32_t c = posed[v].color;
      const std::array<int, 3> written = {int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
      if (written != expected && wrong++ < 3)
        ADD_FAILURE() << posed[v].mesh << ": written (" << written[0] << ", " << written[1] << ", "
                      << written[2] << "), painted (" << expected[0] << ", " << expected[1] << ", "
                      << expected[2] << ")";
    }
    EXPECT_EQ(wrong, 0) << "vertices whose colour is not the painted one";
    std::vector<std::pair<std::string, int>> counts;
    for (const Kvd2Mesh& mesh : model.meshes) counts.push_back({mesh.name, mesh.vertexCount});
    if (firstCounts.empty())
      firstCounts = counts;
    else
      EXPECT_EQ(counts, firstCounts);
  }
}

}  // namespace
