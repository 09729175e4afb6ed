// The Assimp adapter's own split of quads, which stands in for Assimp's Triangulate step: checked
// against that step itself on the package's models, triangle for triangle.
#include "scene/assimp_triangles.h"

#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Model(const std::string& relative) { return std::string(ASSIMP_MODELS_DIR) + "/" + relative; }

std::vector<unsigned> AssimpTriangles(const aiMesh* mesh) {
  std::vector<unsigned> corners;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    if (mesh->mFaces[f].mNumIndices == 3)
      corners.insert(corners.end(), mesh->mFaces[f].mIndices, mesh->mFaces[f].mIndices + 3);
  return corners;
}

// Files whose meshes have quads, some beside triangles.
const char* const kQuadModels[] = {"AC/sample_subdiv.ac",        "BLEND/yxa_1.blend",  "AC/SphereWithLight.ac",
                                   "FBX/animation_with_skeleton.fbx", "Collada/sphere.dae", "LWO/LWO2/hierarchy.lwo",
                                   "FBX/box.fbx",                "FBX/cubes_with_names.fbx", "OBJ/box.obj"};

std::vector<unsigned> OwnTriangles(const aiMesh* mesh) {
  std::vector<unsigned> corners;
  scene::QuadsToTriangles(mesh, [&](unsigned a, unsigned b, unsigned c) { corners.insert(corners.end(), {a, b, c}); });
  return corners;
}

TEST(AssimpTriangles, QuadsSplitAsAssimpsOwnStep) {
  int quads = 0;
  for (const char* model : kQuadModels) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(Model(model), aiProcess_ValidateDataStructure);
    ASSERT_NE(scene, nullptr) << model << ": " << importer.GetErrorString();
    ASSERT_TRUE(scene::QuadsToTrianglesSuffice(scene)) << model;
    std::vector<std::vector<unsigned>> own;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
      own.push_back(OwnTriangles(scene->mMeshes[m]));
      for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f) quads += scene->mMeshes[m]->mFaces[f].mNumIndices == 4;
    }
    scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_SortByPType);
    ASSERT_EQ(scene->mNumMeshes, own.size()) << model;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
      EXPECT_EQ(own[m], AssimpTriangles(scene->mMeshes[m])) << model << " mesh " << m;
  }
  EXPECT_GT(quads, 100000);
}

// Quads of every shape, as an OBJ file: convex ones, darts whose concave corner is any of the
// four, corners a little to either side of the diagonal of their neighbours (where the two angles
// at a corner add up to almost a half turn), and corners that fall on another, whose edges have
// no direction.
std::string QuadsOfEveryShape() {
  std::string obj;
  int vertices = 0;
  auto quad = [&](std::initializer_list<std::pair<double, double>> corners, double z) {
    for (const auto& [x, y] : corners) obj += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    obj += "f " + std::to_string(vertices + 1) + " " + std::to_string(vertices + 2) + " " +
           std::to_string(vertices + 3) + " " + std::to_string(vertices + 4) + "\n";
    vertices += 4;
  };
  std::uint32_t random = 12345;
  auto next = [&random] {
    random = random * 1664525u + 1013904223u;
    return static_cast<double>(random >> 8) / static_cast<double>(1u << 24);
  };
  for (int i = 0; i < 2000; ++i)
    quad({{next(), next()}, {1 + next(), next()}, {1 + next(), 1 + next()}, {next(), 1 + next()}}, 0.01 * i);
  for (int i = 0; i < 2000; ++i) {
    // The fourth corner inside the triangle of the other three: a dart, turned to each corner.
    std::pair<double, double> c[4] = {{0, 0}, {2, 0}, {1 + next(), 2}, {0.4 + 0.4 * next(), 0.3 + 0.4 * next()}};
    const int turn = i % 4;
    quad({c[turn % 4], c[(turn + 1) % 4], c[(turn + 2) % 4], c[(turn + 3) % 4]}, 0.01 * i);
  }
  for (double offset : {-1e-2, -3e-3, -1e-3, -3e-4, -1e-4, -1e-5, -1e-6, 0.0, 1e-6, 1e-5, 1e-4, 3e-4, 1e-3, 3e-3, 1e-2}) {
    for (int i = 0; i < 20; ++i) {
      const double t = 0.05 + 0.9 * next();
      quad({{0, 0}, {1, 0}, {1, 1}, {t, t + offset}}, offset);
      quad({{0, 0}, {1, 0}, {t + offset, t}, {0, 1}}, offset);
    }
  }
  quad({{0, 0}, {0, 0}, {1, 1}, {0, 1}}, 5);
  quad({{0, 0}, {1, 0}, {1, 0}, {1, 0}}, 6);
  return obj;
}

// The split that stands in for Assimp's step takes Assimp's diagonal in every quad, wherever the
// angles lie.
TEST(AssimpTriangles, EveryShapeOfQuadSplitsAsAssimpsOwnStep) {
  const std::string obj = QuadsOfEveryShape();
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(), aiProcess_ValidateDataStructure, "obj");
  ASSERT_NE(scene, nullptr) << importer.GetErrorString();
  ASSERT_TRUE(scene::QuadsToTrianglesSuffice(scene));
  std::vector<std::vector<unsigned>> own;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) own.push_back(OwnTriangles(scene->mMeshes[m]));
  scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_SortByPType);
  ASSERT_EQ(scene->mNumMeshes, own.size());
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) EXPECT_EQ(own[m], AssimpTriangles(scene->mMeshes[m])) << "mesh " << m;
}

TEST(AssimpTriangles, LargerPolygonsAndMixedMeshesAreLeftToAssimp) {
  struct Case {
    const char* model;
    bool suffices;
  };
  const Case cases[] = {{"OBJ/box.obj", true},
                        {"OBJ/testline.obj", true},      // lines alone
                        {"Collada/duck.dae", false},     // polygons of more than four corners
                        {"OBJ/testmixed.obj", false}};  // a mesh of lines beside polygons
  for (const Case& c : cases) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(Model(c.model), aiProcess_ValidateDataStructure);
    ASSERT_NE(scene, nullptr) << c.model;
    EXPECT_EQ(scene::QuadsToTrianglesSuffice(scene), c.suffices) << c.model;
  }
}

}  // namespace
