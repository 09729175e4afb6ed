// The root node of an interchange file, whose rotation and scale stand the whole scene in the
// host's axes: its transform reaches the written vertices once, whether it is static or the take
// turns it.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene_loader.h"
#include "tests/scene/gltf_fixture.h"
#include "tests/support/expect_near.h"
#include "tests/support/export_harness.h"

namespace {

constexpr int kLastFrame = 10;
constexpr float kPi = 3.14159265358979f;

const Point3 kCorners[3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 3}};
const float kUv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
const Point3 kTranslation(1, 2, 3);

struct Rotation {
  Point3 axis;  // unit
  float degrees;
};

// The node's rest rotation, a quarter turn about the file's X axis; the take turns it about Y
// instead, 9 degrees a frame.
const Rotation kRest{{1, 0, 0}, 90};
Rotation Keyed(int frame) { return {{0, 1, 0}, 9.0f * frame}; }

// Rodrigues' rotation of a point, column-vector style as glTF states its transforms.
Point3 Rotate(const Rotation& r, const Point3& p) {
  float a = r.degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  return p * c + CrossProd(r.axis, p) * s + r.axis * (DotProd(r.axis, p) * (1 - c));
}

std::vector<float> Quaternion(const Rotation& r) {
  float half = r.degrees * kPi / 360;
  return {r.axis.x * std::sin(half), r.axis.y * std::sin(half), r.axis.z * std::sin(half), std::cos(half)};
}

// The file's Y-up axes in the engine's (the host stands them on Z, the exporter exchanges Y and Z).
Point3 EngineAxes(const Point3& p) { return Point3(p.x, p.y, -p.z); }

// One triangle on the file's only top node, which both readers make the scene's root.
void WriteSpinner(const std::string& path, bool animated) {
  kvdtest::GltfFixture gltf;
  std::vector<float> positions, uv;
  for (const Point3& p : kCorners) positions.insert(positions.end(), {p.x, p.y, p.z});
  for (const auto& c : kUv) uv.insert(uv.end(), {c[0], c[1]});
  gltf.document["meshes"] = {
      {{"primitives",
        {{{"attributes",
           {{"POSITION", gltf.Floats(positions, "VEC3")}, {"TEXCOORD_0", gltf.Floats(uv, "VEC2")}}},
          {"indices", gltf.Shorts({0, 1, 2})}}}}}};
  gltf.document["nodes"] = {{{"name", "Spinner"},
                             {"mesh", 0},
                             {"translation", {kTranslation.x, kTranslation.y, kTranslation.z}},
                             {"rotation", Quaternion(kRest)}}};
  gltf.document["scenes"][0]["nodes"] = {0};
  if (animated) {
    std::vector<float> seconds, turns;
    for (int f = 0; f <= kLastFrame; ++f) {
      seconds.push_back(f / 30.0f);
      std::vector<float> q = Quaternion(Keyed(f));
      turns.insert(turns.end(), q.begin(), q.end());
    }
    gltf.document["animations"] = {
        {{"name", "spin"},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}}}},
         {"samplers",
          {{{"input", gltf.Floats(seconds, "SCALAR")}, {"output", gltf.Floats(turns, "VEC4")}}}}}};
  }
  gltf.Write(path);
}

TEST(InterchangeRootTransform, ReachesTheVerticesOnce) {
  for (scene::GltfReader reader : {scene::GltfReader::kDirect, scene::GltfReader::kAssimp})
    for (bool animated : {false, true}) {
      SCOPED_TRACE(std::string(reader == scene::GltfReader::kDirect ? "glTF reader, " : "Assimp, ") +
                   (animated ? "turned by the take" : "static"));
      kvdtest::TempDir dir;
      WriteSpinner(dir.file("spinner.gltf"), animated);
      std::string error;
      scene::LoadOptions load;
      load.gltfReader = reader;
      std::unique_ptr<scene::Scene> s = scene::LoadScene(dir.file("spinner.gltf"), load, &error);
      ASSERT_TRUE(s) << error;
      const int last = animated ? kLastFrame : 0;
      ExportOptions options = kvdtest::DefaultOptions(0, last);
      options.sampleAnimation = 1;
      options.sampleMatrix = 0;
      kvdtest::ExportRun run = kvdtest::RunExport(*s, options, dir.file("spinner.kvd"));
      ASSERT_TRUE(run.modelWritten) << run.modelError;
      ASSERT_EQ(run.model.frameCount, last + 1);
      ASSERT_EQ(run.model.meshes.size(), 1u);
      const Kvd2Mesh& mesh = run.model.meshes[0];
      ASSERT_EQ(mesh.vertexCount, 3);
      for (int f = 0; f <= last; ++f) {
        const Rotation turn = animated ? Keyed(f) : kRest;
        for (int i = 0; i < 3; ++i) {
          const Kvd2Vertex& vertex = mesh.vertices[static_cast<std::size_t>(f) * 3 + i];
          // glTF counts v from the top, the engine too.
          int corner = 0;
          while (corner < 2 && (vertex.uv[0] != kUv[corner][0] || vertex.uv[1] != kUv[corner][1])) ++corner;
          Point3 world = Rotate(turn, kCorners[corner]) + kTranslation;
          kvdtest::ExpectNear(Point3(vertex.position[0], vertex.position[1], vertex.position[2]),
                              EngineAxes(world),
                              "frame " + std::to_string(f) + ", corner " + std::to_string(corner));
        }
      }
    }
}

}  // namespace
