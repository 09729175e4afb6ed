// Strip building in mesh capture: the stripifier's settings are set anew for every mesh, every
// group is stored as a strip, the face count is the index count minus 3, and the strip option of
// the dialog (the minimum strip size 0 or 1) changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stripifier/nv_tri_strip.h"
#include "tests/capture/mesh_test_scenes.h"
#include "tests/support/export_harness.h"

namespace {

struct Built {
  std::vector<std::vector<std::uint32_t>> strips;
  int faceCount = 0;
  std::vector<std::string> log;
};

Built Build(const Mesh& mesh, std::uint8_t stitchStrips) {
  scene::Scene s;
  KvdExp exporter;
  ExportOptions options = kvdtest::DefaultOptions();
  options.stitchStrips = stitchStrips;
  kvdtest::PrepareExporter(exporter, s, options);
  kvdtest::LogCapture log;
  // Left over from another user of the stripifier: strip building must not depend on them.
  SetStitchStrips(true);
  SetListsOnly(true);
  SetMinStripSize(50);
  std::vector<std::uint32_t> corners;
  for (int f = 0; f < mesh.numFaces; ++f)
    for (unsigned v : mesh.faces[f].v) corners.push_back(v);
  MeshObject object;
  EXPECT_TRUE(exporter.BuildStrips(corners, mesh.numFaces, &object));
  Built built{{}, object.faceCount, log.lines()};
  for (const auto& strip : object.strips)
    built.strips.emplace_back(strip.indices.begin(), strip.indices.end());
  return built;
}

TEST(MeshStrips, OneTriangleIsOneStripOfThreeWithNoFaceCounted) {
  Mesh mesh = meshtest::GridMesh(1, 1);
  mesh.setNumFaces(1);
  Built b = Build(mesh, 0);
  ASSERT_EQ(b.strips.size(), 1u);
  EXPECT_EQ(meshtest::Bag(meshtest::Unroll(b.strips[0])),
            meshtest::Bag(std::vector<std::array<unsigned, 3>>{{0, 1, 3}}));
  EXPECT_EQ(b.faceCount, 0);
  EXPECT_EQ(b.log.back(), "  + Stripping with NVIDIA");
}

TEST(MeshStrips, TheStripOptionChangesNothingAndEveryGroupIsAStrip) {
  for (const Mesh& mesh : {meshtest::BoxMesh(), meshtest::GridMesh(15, 11)}) {
    Built off = Build(mesh, 0), on = Build(mesh, 1);
    EXPECT_EQ(off.strips, on.strips);
    std::vector<std::array<unsigned, 3>> drawn, input;
    int faces = 0;
    for (const auto& strip : off.strips) {
      for (const auto& t : meshtest::Unroll(strip)) drawn.push_back(t);
      faces += static_cast<int>(strip.size()) - 3;
    }
    for (int f = 0; f < mesh.numFaces; ++f)
      input.push_back({mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]});
    EXPECT_EQ(meshtest::Bag(drawn), meshtest::Bag(input));
    EXPECT_EQ(off.faceCount, faces);
  }
}

}  // namespace
