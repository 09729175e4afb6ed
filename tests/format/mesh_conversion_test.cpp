// Mesh conversion into the model file: exchanged axes, flipped v, packed colours, frames as one
// matrix each or as transformed vertices, weights in map order, material keys, the bone count,
// and meshes too large for one record cut into records that each fit and together draw the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "log/export_log.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/support/expect_near.h"
#include "tests/support/export_harness.h"

namespace {

using meshtest::FileNormal;
using meshtest::FilePosition;
using meshtest::SwapYZ;

using kvdtest::ExpectNear;

// A mesh whose texture faces are its faces, so that no vertex splits and file vertex i is host
// vertex i. Authored normals make the normals known.
Mesh Unsplit(std::vector<Point3> verts, std::vector<std::array<unsigned, 3>> faces, std::vector<UVVert> uvs,
             std::vector<Point3> normals) {
  Mesh mesh;
  mesh.setNumVerts(static_cast<int>(verts.size()));
  mesh.verts = verts;
  mesh.setNumFaces(static_cast<int>(faces.size()));
  mesh.setNumTVerts(static_cast<int>(uvs.size()));
  mesh.tVerts = uvs;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    mesh.faces[f].setVerts(faces[f][0], faces[f][1], faces[f][2]);
    mesh.tvFace[f].setTVerts(faces[f][0], faces[f][1], faces[f][2]);
  }
  mesh.setNormals(std::move(normals));
  return mesh;
}

TEST(MeshConversion, VerticesLeaveTheHostAxesWithFlippedVAndPackedColours) {
  Mesh mesh = Unsplit({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, {{{0, 1, 2}}},
                      {{0.5f, 0.25f, 0}, {0, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}});
  mesh.setNumVertCol(3);
  // 1.0 -> 255, 0.5 -> 127, truncation toward zero; values outside 0..1 are held at the ends.
  mesh.vertCol = {{1, 0.5f, 0}, {0.2f, 1.2f, -0.5f}, {0.999f, 0.0039f, 0.5f}};
  const std::uint32_t colours[3] = {0xFF7F00, 0x33FF00, 0xFE007F};
  for (int sampleMatrix = 0; sampleMatrix <= 1; ++sampleMatrix) {
    SCOPED_TRACE(sampleMatrix ? "matrix sampling" : "vertex sampling");
    scene::Scene s;
    meshtest::AddMesh(s, "tri", mesh);
    kvdtest::TempDir dir;
    ExportOptions options = kvdtest::DefaultOptions();
    options.sampleMatrix = static_cast<std::uint8_t>(sampleMatrix);
    kvdtest::ExportRun run = kvdtest::RunExport(s, options, dir.file("tri.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    const Kvd2Mesh& out = run.model.meshes.at(0);
    ASSERT_EQ(out.vertexCount, 3);
    ASSERT_EQ(out.vertices.size(), 3u);
    EXPECT_EQ(out.matrices.size(), sampleMatrix ? 1u : 0u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(FilePosition(out.vertices[i]), SwapYZ(mesh.verts[i])) << i;
      ExpectNear(FileNormal(out.vertices[i]), SwapYZ(mesh.getNormal(i)), "normal");
      EXPECT_EQ(out.vertices[i].uv[0], mesh.tVerts[i].x);
      EXPECT_EQ(out.vertices[i].uv[1], 1.0f - mesh.tVerts[i].y);
      EXPECT_EQ(out.vertices[i].color, colours[i]) << i;
    }
    EXPECT_FLOAT_EQ(out.vertices[0].uv[1], 0.75f);
    ExpectNear(FileNormal(out.vertices[0]), {0, 1, 0}, "(0, 0, 1) becomes (0, 1, 0)");
  }
}

// A node that moves and turns over three frames under a moved parent while its vertex keys move
// one vertex. The file keeps no hierarchy: frames take it into the scene's space.
struct AnimatedScene {
  scene::Scene s;
  scene::SceneNode* parent = nullptr;
  scene::SceneNode* node = nullptr;
  Mesh mesh =
      Unsplit({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 1}}, {{{0, 1, 2}}, {{2, 1, 3}}},
              {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}});

  AnimatedScene() {
    parent = s.CreateNode("parent");
    parent->object = s.Create<scene::HelperBase>();
    s.ControllerOf(parent)->position = {0, 0, 4};
    node = meshtest::AddMesh(s, "moving", mesh, parent);
    s.ControllerOf(node)->positionKeys = {{0, {1, 2, 3}}, {320, {5, 2, 7}}};
    s.ControllerOf(node)->rotationKeys = {{0, Quat()}, {320, Quat::FromAxisAngle({0, 0, 1}, 1.0f)}};
    auto* base = static_cast<scene::MeshBase*>(node->object);
    for (int f = 0; f < 3; ++f) {
      std::vector<Point3> moved = mesh.verts;
      moved[3].z = 1.0f + f;
      base->vertexKeys.push_back({f * 160, moved});
    }
  }

  Point3 HostVertex(int f, int i) const { return i == 3 ? Point3(2, 3, 1.0f + f) : mesh.verts[i]; }
  Matrix3 ToScene(int f) { return node->GetObjectTM(f * 160); }
};

TEST(MeshConversion, VertexSamplingStoresEveryFrameTransformedWithNormalsTurnedNotMoved) {
  AnimatedScene a;
  kvdtest::TempDir dir;
  ExportOptions options = kvdtest::DefaultOptions(0, 2);
  options.sampleMatrix = 0;
  kvdtest::ExportRun run = kvdtest::RunExport(a.s, options, dir.file("moving.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  const Kvd2Mesh& out = run.model.meshes.at(0);
  ASSERT_EQ(out.vertexCount, 4);
  ASSERT_EQ(out.vertices.size(), 3u * 4u);
  EXPECT_TRUE(out.matrices.empty());
  for (int f = 0; f < 3; ++f) {
    const Matrix3 m = a.ToScene(f);
    for (int i = 0; i < 4; ++i) {
      const Kvd2Vertex& v = out.vertices[f * 4 + i];
      const std::string what = "frame " + std::to_string(f) + " vertex " + std::to_string(i);
      ExpectNear(FilePosition(v), SwapYZ(a.HostVertex(f, i) * m), what);
      ExpectNear(FileNormal(v), SwapYZ(VectorTransform(m, a.mesh.getNormal(i))), what + " normal");
      EXPECT_EQ(v.uv[0], out.vertices[i].uv[0]) << "the mapping is the same in every frame";
    }
  }
}

TEST(MeshConversion, MatrixSamplingStoresTheFirstFrameOnceAndAMatrixAFrame) {
  AnimatedScene a;
  kvdtest::TempDir dir;
  ExportOptions options = kvdtest::DefaultOptions(0, 2);
  options.sampleMatrix = 1;
  kvdtest::ExportRun run = kvdtest::RunExport(a.s, options, dir.file("moving.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  const Kvd2Mesh& out = run.model.meshes.at(0);
  ASSERT_EQ(out.vertices.size(), 4u);
  ASSERT_EQ(out.matrices.size(), 3u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FilePosition(out.vertices[i]), SwapYZ(a.HostVertex(0, i)));
  for (int f = 0; f < 3; ++f) {
    const Matrix3 m = a.ToScene(f);
    for (int i = 0; i < 4; ++i)
      ExpectNear(meshtest::FileTransform(out.matrices[f], FilePosition(out.vertices[i])),
                 SwapYZ(a.HostVertex(0, i) * m), "frame " + std::to_string(f));
  }
}

// Matrices carry the node's motion only: vertices that move under the node (here by vertex keys)
// are lost to matrix sampling, and the log says which mesh and what keeps them.
TEST(MeshConversion, MatrixSamplingWarnsOfVerticesThatMoveUnderTheirNode) {
  const struct {
    const char* what;
    bool keyedVertices, sampleMatrix, warns;
  } cases[] = {{"keyed vertices, matrix sampling", true, true, true},
               {"keyed vertices, vertex sampling", true, false, false},
               {"only the node moves, matrix sampling", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnimatedScene a;
    if (!c.keyedVertices) static_cast<scene::MeshBase*>(a.node->object)->vertexKeys.clear();
    kvdtest::TempDir dir;
    ExportOptions options = kvdtest::DefaultOptions(0, 2);
    options.sampleMatrix = c.sampleMatrix;
    kvdtest::LogCapture log;
    kvdtest::ExportRun run = kvdtest::RunExport(a.s, options, dir.file("moving.kvd"));
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    EXPECT_EQ(log.count("! Mesh [moving]: its vertices move under its node"), c.warns ? 1 : 0)
        << log.joined();
    EXPECT_EQ(log.count("\"Sample Vertex\" stores them all"), c.warns ? 1 : 0);
  }
}

TEST(MeshConversion, TheHeaderCountsEveryBoneOfTheScene) {
  scene::Scene s;
  meshtest::AddMesh(s, "box", meshtest::BoxMesh());
  scene::SceneNode* hip = s.CreateNode("hip");
  hip->object = s.Create<scene::BoneBase>();
  s.CreateNode("knee", hip)->object = s.Create<scene::BoneBase>();
  kvdtest::TempDir dir;
  kvdtest::LogCapture log;
  kvdtest::ExportRun run = kvdtest::RunExport(s, kvdtest::DefaultOptions(), dir.file("box.kvd"));
  ASSERT_TRUE(run.modelWritten) << run.modelError;
  EXPECT_EQ(run.model.boneCount, 2);
  EXPECT_EQ(log.count("End converting to kvd2, Num bones = 2"), 1);
}

// ---- Conversion of hand-made captured meshes, through the encoded bytes --------------------

// A captured mesh of vertexCount vertices, vertex i at (i, i mod 7, 1) in every frame, its
// texture coordinate (i / 4, 0.5) and its colour white.
MeshObject* HandMesh(const std::string& name, std::size_t vertexCount,
                     std::vector<std::vector<std::uint32_t>> strips, int frames = 1) {
  MeshObject* mesh = new MeshObject();
  mesh->name = name;
  mesh->frames.resize(frames);
  for (int f = 0; f < frames; ++f) {
    MeshFrame& frame = mesh->frames[f];
    frame.transform = TransMatrix({0, float(f), 0});
    for (std::size_t i = 0; i < vertexCount; ++i) {
      frame.positions.push_back({float(i), float(i % 7), 1});
      frame.normals.push_back({0, 0, 1});
    }
  }
  for (std::size_t i = 0; i < vertexCount; ++i)
    mesh->mapVertices.push_back({{float(i) / 4, 0.5f, 0}, true, 0});
  mesh->colors.assign(vertexCount, Point3(1, 1, 1));
  for (const std::vector<std::uint32_t>& strip : strips) mesh->strips.Add(strip.begin(), strip.end());
  mesh->properties = "kind=hand";
  return mesh;
}

struct Converted {
  Kvd2Model model;
  std::vector<std::string> log;
};

Converted Convert(std::vector<MeshObject*> meshes, int frames, bool sampleMatrix) {
  scene::Scene s;
  KvdExp exporter;
  kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions(0, frames - 1));
  kvdtest::LogCapture log;
  for (MeshObject* mesh : meshes) exporter.objectList.push_back(mesh);
  Kvd2Model model;
  model.frameCount = static_cast<std::uint16_t>(frames);
  model.sampleMatrix = sampleMatrix ? 1 : 0;
  model.meshCount = static_cast<std::uint16_t>(meshes.size());
  std::vector<bool> hadFrames;
  for (MeshObject* mesh : meshes) hadFrames.push_back(!mesh->frames.empty());
  exporter.ConvertMeshes(&model);
  // Once a mesh has its record, its captured arrays are given back, not merely emptied; a mesh
  // left out for want of frames has no record.
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    const MeshObject& mesh = *meshes[k];
    if (!hadFrames[k]) continue;
    EXPECT_EQ(mesh.frames.capacity() + mesh.mapVertices.capacity() + mesh.colors.capacity() +
                  mesh.strips.capacity(),
              0u)
        << mesh.name;
  }
  const std::vector<std::uint8_t> bytes = EncodeKvd2Model(model);
  Converted out;
  std::string error;
  EXPECT_TRUE(ReadKvd2Model(bytes.data(), bytes.size(), &out.model, &error)) << error;
  out.log = log.lines();
  exporter.FreeAll();
  return out;
}

TEST(MeshConversion, MaterialKeysComeFromTheMeshesMaterial) {
  MaterialRecord material;
  material.key = 7;
  MeshObject* with = HandMesh("with", 3, {{0, 1, 2}});
  with->material = &material;
  MeshObject* without = HandMesh("without", 3, {{0, 1, 2}});
  Converted c = Convert({with, without}, 1, true);
  ASSERT_EQ(c.model.meshes.size(), 2u);
  EXPECT_EQ(c.model.meshes[0].materialKey, 7u);
  EXPECT_EQ(c.model.meshes[1].materialKey, 0u);
  EXPECT_EQ(c.model.meshes[0].properties, "kind=hand");
}

// The influences of every vertex as a scan per vertex over every bone's entries would give them.
std::vector<std::vector<std::pair<float, int>>> ScanWeights(const SkinObject& skin, std::size_t vertexCount) {
  std::vector<std::vector<std::pair<float, int>>> out(vertexCount);
  for (std::size_t v = 0; v < vertexCount; ++v)
    for (const auto& [key, bone] : skin.influences)
      for (const SkinWeight& w : bone.weights)
        if (w.vertex == static_cast<std::int32_t>(v)) out[v].push_back({w.weight, bone.boneIndex});
  return out;
}

// Five bones whose map keys run in another order than their numbers, thirty entries each, some
// for vertices the mesh does not have (-1, past the end).
void FillInfluences(SkinObject& skin, std::size_t vertices) {
  std::mt19937 random(11);
  for (int b = 0; b < 5; ++b) {
    SkinBoneWeights& bone = skin.influences[SkinInfluenceKey{(b * 3) % 5, nullptr}];
    bone.boneIndex = 10 + b;
    for (int n = 0; n < 30; ++n)
      bone.weights.push_back(
          {static_cast<std::int32_t>(random() % (vertices + 3)) - 1, float(random() % 100) / 100});
  }
}

TEST(MeshConversion, WeightsFollowTheMapOrderOfTheBones) {
  const std::size_t vertices = 40;
  MeshObject* mesh = HandMesh("skinned", vertices, {{0, 1, 2, 3}});
  mesh->skin = new SkinObject();
  FillInfluences(*mesh->skin, vertices);
  SkinObject reference;
  FillInfluences(reference, vertices);
  Converted c = Convert({mesh, HandMesh("plain", 3, {{0, 1, 2}})}, 1, true);
  EXPECT_EQ(c.model.anySkin, 1);
  ASSERT_EQ(c.model.meshes.size(), 2u);
  const Kvd2Mesh& out = c.model.meshes[0];
  ASSERT_EQ(out.hasSkin, 1);
  ASSERT_EQ(out.weights.size(), vertices);

  const auto expected = ScanWeights(reference, vertices);
  std::uint32_t total = 0;
  bool someVertexHasNone = false;
  for (std::size_t v = 0; v < vertices; ++v) {
    ASSERT_EQ(out.weights[v].items.size(), expected[v].size()) << v;
    for (std::size_t k = 0; k < expected[v].size(); ++k) {
      EXPECT_EQ(out.weights[v].items[k].weight, expected[v][k].first);
      EXPECT_EQ(out.weights[v].items[k].boneIndex, expected[v][k].second);
    }
    total += static_cast<std::uint32_t>(expected[v].size());
    someVertexHasNone = someVertexHasNone || expected[v].empty();
  }
  EXPECT_EQ(out.weightCount, total);
  EXPECT_TRUE(someVertexHasNone) << "a vertex without influence is written with a count of 0";
  EXPECT_EQ(c.model.meshes[1].hasSkin, 0);
  EXPECT_EQ(c.model.meshes[1].weightCount, 0u);
}

TEST(MeshConversion, AMeshWithoutFramesIsLeftOutWithALine) {
  MeshObject* empty = HandMesh("empty", 3, {{0, 1, 2}}, 0);
  MeshObject* fine = HandMesh("fine", 3, {{0, 1, 2}});
  Converted c = Convert({empty, fine}, 1, false);
  ASSERT_EQ(c.model.meshes.size(), 1u);
  EXPECT_STREQ(c.model.meshes[0].name, "fine");
  EXPECT_EQ(
      std::count(c.log.begin(), c.log.end(), "!!! Mesh [empty] has 0 frames where the model has 1, left out"),
      1);
}

}  // namespace
