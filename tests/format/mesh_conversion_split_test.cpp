// Meshes beyond what one record holds (more than 32,767 vertices, more than 65,535 strips, or a
// strip of more than 65,535 indices) are not written corrupt: they become several records that
// each fit, draw together exactly the triangles of the mesh, and keep its material, properties,
// frames and skin weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "log/export_log.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/support/export_harness.h"

namespace {

using meshtest::FilePosition;
using meshtest::SwapYZ;

void ExpectRecordsFit(const Kvd2Model& model) {
  for (const Kvd2Mesh& mesh : model.meshes) {
    EXPECT_GT(mesh.vertexCount, 0) << mesh.name;
    EXPECT_LE(mesh.strips.size(), 65535u) << mesh.name;
    for (const Kvd2Strip& strip : mesh.strips) EXPECT_LE(strip.indices.size(), 65535u) << mesh.name;
  }
}

std::vector<meshtest::Triangle> AllFileTriangles(const Kvd2Model& model) {
  std::vector<meshtest::Triangle> all;
  for (const Kvd2Mesh& mesh : model.meshes)
    for (const auto& t : meshtest::FileTriangles(mesh)) all.push_back(t);
  return all;
}

// The influences a grid vertex gets, by its place: every vertex one bone of the first three,
// vertices of even rows also bone 3. Copies made by splitting sit where their source sits.
std::vector<Kvd2Weight> GridWeights(const Point3& host) {
  const int x = static_cast<int>(host.x), y = static_cast<int>(host.y);
  std::vector<Kvd2Weight> weights = {{0.05f + float(x % 10) / 10, (x + y) % 3}};
  if (y % 2 == 0) weights.push_back({0.5f, 3});
  return weights;
}

// 22,000 separate triangles over 66,000 vertices: more than 16-bit numbers reach, in no order
// a grid would give.
Mesh SeparateTriangles() {
  Mesh mesh;
  mesh.setNumVerts(66000);
  for (int v = 0; v < 66000; ++v) mesh.verts[v] = {float(v % 3), float(v / 3), 0};
  mesh.setNumFaces(22000);
  mesh.setNumTVerts(1);
  for (int f = 0; f < 22000; ++f) mesh.faces[f].setVerts(3 * f, 3 * f + 1, 3 * f + 2);
  return mesh;
}

// Meshes over one record's 32,767 vertices and over the 65,536 that 16-bit numbers reach.
// Captured, given a material, a skin and two frames (the node rises 5 units), and written.
TEST(MeshConversionSplit, MeshesOfAnySizeBecomeRecordsThatFit) {
  struct Case {
    const char* name;
    Mesh mesh;
    std::size_t vertices;  // after splitting by mapping, at least
  };
  const Case cases[] = {
      {"a 199 x 199 grid of 40,000 vertices, a seam every tenth column", meshtest::GridMesh(199, 199, 10),
       40001},
      {"a 249 x 279 grid of 70,000 vertices", meshtest::GridMesh(249, 279), 70000},
      {"66,000 vertices of separate triangles", SeparateTriangles(), 66000},
  };
  for (const Case& c : cases)
    for (int sampleMatrix = 0; sampleMatrix <= 1; ++sampleMatrix) {
      SCOPED_TRACE(std::string(c.name) + (sampleMatrix ? ", matrix sampling" : ", vertex sampling"));
      scene::Scene s;
      const Mesh& grid = c.mesh;
      scene::SceneNode* node = meshtest::AddMesh(s, "grid", grid);
      node->userProperties = "grid props";
      s.ControllerOf(node)->positionKeys = {{0, {0, 0, 0}}, {160, {0, 0, 5}}};

      kvdtest::TempDir dir;
      kvdtest::LogCapture log;
      ExportOptions options = kvdtest::DefaultOptions(0, 1);
      options.sampleMatrix = static_cast<std::uint8_t>(sampleMatrix);
      MaterialRecord material;
      material.key = 9;
      {
        KvdExp exporter;
        kvdtest::PrepareExporter(exporter, s, options);
        ObjectState os = node->EvalWorldState(0);
        MeshObject* mesh = exporter.ImportMesh(node, os);
        ASSERT_NE(mesh, nullptr);
        ASSERT_GE(mesh->mapVertices.size(), c.vertices);
        mesh->material = &material;
        mesh->skin = new SkinObject();
        for (std::size_t v = 0; v < mesh->mapVertices.size(); ++v) {
          for (const Kvd2Weight& w : GridWeights(mesh->frames[0].positions[v]))
            mesh->skin->influences[SkinInfluenceKey{w.boneIndex, nullptr}].weights.push_back(
                {static_cast<std::int32_t>(v), w.weight});
        }
        for (auto& [key, bone] : mesh->skin->influences)
          bone.boneIndex = static_cast<std::int32_t>(key.order);
        exporter.objectList.push_back(mesh);
        exporter.WriteModelFile(dir.file("grid.kvd").c_str());
        exporter.FreeAll();
      }
      Kvd2Model model;
      std::string error;
      ASSERT_TRUE(ReadKvd2ModelFromPath(dir.file("grid.kvd"), &model, &error)) << error;
      ASSERT_GE(model.meshes.size(), 2u);
      ExpectRecordsFit(model);
      EXPECT_EQ(model.meshCount, model.meshes.size());
      EXPECT_EQ(log.count("! Mesh [grid]"), 1) << log.joined();

      // Frame 0 has no motion, so its vertices are the object-space ones in either sampling.
      EXPECT_EQ(meshtest::Bag(AllFileTriangles(model)), meshtest::Bag(meshtest::HostTriangles(grid)));

      for (std::size_t p = 0; p < model.meshes.size(); ++p) {
        const Kvd2Mesh& part = model.meshes[p];
        SCOPED_TRACE(part.name);
        EXPECT_EQ(std::string(part.name), p == 0 ? std::string("grid") : "grid#" + std::to_string(p));
        EXPECT_EQ(part.materialKey, 9u);
        EXPECT_EQ(part.properties, "grid props");
        const std::size_t n = static_cast<std::size_t>(part.vertexCount);
        if (sampleMatrix) {
          ASSERT_EQ(part.vertices.size(), n);
          ASSERT_EQ(part.matrices.size(), 2u);
          EXPECT_FLOAT_EQ(part.matrices[1].m[3][1], 5.0f) << "host z rise is file y";
        } else {
          ASSERT_EQ(part.vertices.size(), 2 * n);
          for (std::size_t i = 0; i < n; i += 97)
            EXPECT_FLOAT_EQ(part.vertices[n + i].position[1], part.vertices[i].position[1] + 5.0f);
        }
        ASSERT_EQ(part.hasSkin, 1);
        ASSERT_EQ(part.weights.size(), n);
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const std::vector<Kvd2Weight> expected = GridWeights(SwapYZ(FilePosition(part.vertices[i])));
          ASSERT_EQ(part.weights[i].items.size(), expected.size()) << i;
          for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(part.weights[i].items[k].boneIndex, expected[k].boneIndex);
            EXPECT_EQ(part.weights[i].items[k].weight, expected[k].weight);
          }
          total += static_cast<std::uint32_t>(expected.size());
        }
        EXPECT_EQ(part.weightCount, total);
      }
    }
}

// ---- Strips beyond their fields, on hand-made captured meshes, through the encoded bytes -----

MeshObject* HandMesh(const std::string& name, std::size_t vertexCount,
                     std::vector<std::vector<std::uint32_t>> strips) {
  MeshObject* mesh = new MeshObject();
  mesh->name = name;
  mesh->frames.resize(1);
  for (std::size_t i = 0; i < vertexCount; ++i) {
    mesh->frames[0].positions.push_back({float(i), float(i % 7), 1});
    mesh->frames[0].normals.push_back({0, 0, 1});
    mesh->mapVertices.push_back({{float(i) / 4, 0.5f, 0}, true, 0});
  }
  mesh->colors.assign(vertexCount, Point3(1, 1, 1));
  for (const std::vector<std::uint32_t>& strip : strips) mesh->strips.Add(strip.begin(), strip.end());
  return mesh;
}

// What a captured mesh draws, as the file would show it.
std::vector<meshtest::Triangle> Drawn(const MeshObject& mesh) {
  std::vector<meshtest::Triangle> out;
  for (const auto& strip : mesh.strips) {
    for (const auto& t : meshtest::Unroll(strip.indices)) {
      meshtest::Triangle tri;
      for (int k = 0; k < 3; ++k) {
        const Point3 p = SwapYZ(mesh.frames[0].positions[t[k]]);
        const Point3& uv = mesh.mapVertices[t[k]].uvw;
        tri[k] = {p.x, p.y, p.z, uv.x, 1.0f - uv.y};
      }
      out.push_back(tri);
    }
  }
  return out;
}

TEST(MeshConversionSplit, StripsBeyondTheirFieldsAreCutKeepingEveryTriangle) {
  // A strip over 30,000 vertices drawn three times, joined by degenerate triangles.
  std::vector<std::uint32_t> ladder;
  for (int i = 0; i < 30000; ++i) ladder.push_back(static_cast<std::uint32_t>(i));
  std::vector<std::uint32_t> thrice = ladder;
  for (int n = 0; n < 2; ++n) {
    thrice.push_back(thrice.back());
    thrice.push_back(ladder.front());
    thrice.insert(thrice.end(), ladder.begin(), ladder.end());
  }
  // 70,000 strips of one triangle over 30 vertices, half of them on an odd position.
  std::vector<std::vector<std::uint32_t>> many;
  for (int i = 0; i < 70000; ++i) {
    const std::uint32_t a = i % 30, b = (i + 1 + i / 30 % 7) % 30, c = (i + 9) % 30;
    many.push_back(i % 2 ? std::vector<std::uint32_t>{a, a, b, c} : std::vector<std::uint32_t>{a, b, c});
  }
  const std::string longName(70, 'n');
  struct Case {
    const char* name;
    MeshObject* mesh;
    std::size_t records;
  };
  const Case cases[] = {{"a strip of 90,004 indices", HandMesh("long", 30000, {thrice}), 1},
                        {"70,000 strips", HandMesh(longName, 30, many), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = meshtest::Bag(Drawn(*c.mesh));
    const std::string name = c.mesh->name;
    scene::Scene s;
    KvdExp exporter;
    kvdtest::PrepareExporter(exporter, s, kvdtest::DefaultOptions());
    kvdtest::LogCapture log;
    exporter.objectList.push_back(c.mesh);
    Kvd2Model converted;
    converted.frameCount = 1;
    converted.sampleMatrix = 1;
    converted.meshCount = 1;
    exporter.ConvertMeshes(&converted);
    exporter.FreeAll();
    const std::vector<std::uint8_t> bytes = EncodeKvd2Model(converted);
    Kvd2Model model;
    std::string error;
    ASSERT_TRUE(ReadKvd2Model(bytes.data(), bytes.size(), &model, &error)) << error;

    ASSERT_EQ(model.meshes.size(), c.records);
    ExpectRecordsFit(model);
    EXPECT_EQ(meshtest::Bag(AllFileTriangles(model)), expected);
    EXPECT_EQ(log.count("! Mesh [" + name.substr(0, 20)), 1) << log.joined();
    for (std::size_t p = 1; p < model.meshes.size(); ++p) {
      const std::string suffix = "#" + std::to_string(p);
      EXPECT_EQ(std::string(model.meshes[p].name), name.substr(0, 63 - suffix.size()) + suffix);
    }
  }
}

}  // namespace
