// The morph modifier of a .kvscene: target shapes blended by keyed and static weights, below a
// Skin modifier that then moves the blended shape; written vertices and blended normals.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene_loader.h"
#include "tests/support/expect_near.h"
#include "tests/support/export_harness.h"

namespace {

// A triangle skinned to "Jaw", which the take turns a quarter turn about the host's X axis over
// frames 0 to 10. Below the skin, "Smile" lifts vertex 0 by keyed weights (0 to 1) and "Wide"
// pushes vertex 1 out by a static half. Vertex 2 has no skin weight and stays.
const char kMorphedFace[] = R"({"frameRate": 30, "animationRange": [0, 10], "nodes": [
  {"name": "Jaw", "object": {"type": "bone"},
   "transform": {"rotationKeys": [{"frame": 0, "value": [0, 0, 0, 1]},
                                  {"frame": 10, "value": {"axis": [1, 0, 0], "angle": 90}}]}},
  {"name": "Face", "material": {"name": "FaceSkin"},
   "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
              "textureVertices": [[0, 0], [1, 0], [0, 1]]},
   "modifiers": [
     {"type": "skin", "bones": ["Jaw"], "points": [[[0, 1]], [[0, 1]], []]},
     {"type": "morph", "targets": [
       {"name": "Smile", "vertices": [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
        "weightKeys": [{"frame": 0, "value": 0}, {"frame": 10, "value": 1}]},
       {"name": "Wide", "vertices": [[0, 0, 0], [2, 0, 0], [0, 1, 0]], "weight": 0.5}]}]}
]})";

// Blended, then turned about X with the jaw (the skin's bind pose is frame 0, where Jaw rests).
Point3 Expected(int vertex, int frame) {
  const Point3 blended[3] = {{0, 0, frame / 10.0f}, {1.5f, 0, 0}, {0, 1, 0}};
  const Point3& p = blended[vertex];
  if (vertex == 2) return p;
  float a = 9.0f * frame * 3.14159265358979f / 180;
  return Point3(p.x, p.y * std::cos(a) - p.z * std::sin(a), p.y * std::sin(a) + p.z * std::cos(a));
}

TEST(KvSceneMorph, WrittenVerticesAreBlendedThenSkinned) {
  std::string error;
  auto s = scene::ParseKvScene(kMorphedFace, "", "face.kvscene", &error);
  ASSERT_TRUE(s) << error;
  kvdtest::TempDir dir;
  ExportOptions options = kvdtest::DefaultOptions(0, 10);
  options.sampleAnimation = 1;
  options.sampleMatrix = 0;
  kvdtest::ExportRun run = kvdtest::RunExport(*s, options, dir.file("face.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  ASSERT_EQ(run.model.meshes.size(), 1u);
  const Kvd2Mesh& mesh = run.model.meshes[0];
  ASSERT_EQ(mesh.vertexCount, 3);
  for (int f = 0; f <= 10; ++f)
    for (int i = 0; i < 3; ++i) {
      const Kvd2Vertex& written = mesh.vertices[static_cast<std::size_t>(f) * 3 + i];
      // The texture vertex tells the host vertex: u 1 is vertex 1, written v 0 (host v 1) vertex 2.
      int vertex = written.uv[0] == 1 ? 1 : written.uv[1] == 0 ? 2 : 0;
      Point3 host = Expected(vertex, f);
      kvdtest::ExpectNear(Point3(written.position[0], written.position[1], written.position[2]),
                          Point3(host.x, host.z, host.y),
                          "frame " + std::to_string(f) + ", vertex " + std::to_string(vertex));
    }
}

TEST(KvSceneMorph, TargetNormalsBlendToUnitLength) {
  std::string error;
  auto s = scene::ParseKvScene(R"({"animationRange": [0, 10], "nodes": [{"name": "Flap",
    "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
               "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1]]},
    "modifiers": [{"type": "morph", "targets": [{"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
      "normals": [[1, 0, 0], [0, 0, 1], [0, 0, 1]],
      "weightKeys": [{"frame": 0, "value": 0}, {"frame": 10, "value": 1}]}]}]}]})",
                               "", "flap.kvscene", &error);
  ASSERT_TRUE(s) << error;
  INode* flap = s->FindNode("Flap");
  Object* evaluated = flap->EvalWorldState(5 * s->TicksPerFrame()).obj;
  ASSERT_NE(evaluated, nullptr);
  Mesh& mesh = static_cast<TriObject*>(evaluated->ConvertToType(0, Class_ID(TRIOBJ_CLASS_ID, 0)))->GetMesh();
  mesh.buildNormals();
  // Halfway from +Z to +X, brought back to unit length; the others are untouched.
  kvdtest::ExpectNear(mesh.getNormal(0), Point3(0.70710678f, 0, 0.70710678f), "vertex 0");
  kvdtest::ExpectNear(mesh.getNormal(1), Point3(0, 0, 1), "vertex 1");
}

}  // namespace
