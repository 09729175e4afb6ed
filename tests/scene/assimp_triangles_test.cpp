// The Assimp adapter's own split of quads, which stands in for Assimp's Triangulate step: checked
// against that step itself on the package's models, triangle for triangle.
#include "scene/assimp_triangles.h"

#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <string>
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
