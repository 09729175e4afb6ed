// The host mesh keeps its counts and arrays in step and builds one normal a vertex: the authored
// one when the source had normals, else the angle-weighted average of the faces around it.
#include <gtest/gtest.h>

#include <cmath>

#include "host/mesh.h"

namespace {

// A unit cube's corner pyramid: three faces meeting at the origin, facing away from the cube.
Mesh Corner() {
  Mesh mesh;
  mesh.setNumVerts(4);
  mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.setNumFaces(3);
  mesh.faces[0].setVerts(0, 2, 1);  // normal -z
  mesh.faces[1].setVerts(0, 1, 3);  // normal -y
  mesh.faces[2].setVerts(0, 3, 2);  // normal -x
  return mesh;
}

TEST(MeshArrays, CountsFollowTheSetters) {
  Mesh mesh;
  mesh.setNumVerts(5);
  mesh.setNumFaces(3);
  mesh.setNumTVerts(7);
  mesh.setNumVertCol(2);
  EXPECT_EQ(mesh.verts.size(), 5u);
  EXPECT_EQ(mesh.faces.size(), 3u);
  EXPECT_EQ(mesh.tVerts.size(), 7u);
  EXPECT_EQ(mesh.tvFace.size(), 3u);  // one texture face per face
  EXPECT_EQ(mesh.vertCol.size(), 2u);
  mesh.setNumFaces(4);
  EXPECT_EQ(mesh.tvFace.size(), 4u);
  EXPECT_EQ(mesh.getNumVerts(), 5);
  EXPECT_EQ(mesh.numCVerts, 2);
}

TEST(MeshNormals, FaceWindingGivesTheDirection) {
  Mesh mesh;
  mesh.setNumVerts(3);
  mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.setNumFaces(1);
  mesh.faces[0].setVerts(0, 1, 2);
  mesh.buildNormals();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.getNormal(i), Point3(0, 0, 1));
}

TEST(MeshNormals, CornerAveragesByAngle) {
  Mesh mesh = Corner();
  mesh.buildNormals();
  float d = -1 / std::sqrt(3.0f);  // three right angles weigh alike
  Point3 n = mesh.getNormal(0);
  EXPECT_NEAR(n.x, d, 1e-6f);
  EXPECT_NEAR(n.y, d, 1e-6f);
  EXPECT_NEAR(n.z, d, 1e-6f);
  // Vertex 1 touches the -z and -y faces, each at 45 degrees.
  Point3 n1 = mesh.getNormal(1);
  EXPECT_NEAR(n1.x, 0, 1e-6f);
  EXPECT_NEAR(n1.y, -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(n1.z, -std::sqrt(0.5f), 1e-6f);
}

TEST(MeshNormals, AuthoredNormalsWin) {
  Mesh mesh = Corner();
  mesh.setNormals({{0, 0, 2}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}});
  mesh.buildNormals();
  EXPECT_EQ(mesh.getNormal(0), Point3(0, 0, 1));  // made unit length
  EXPECT_EQ(mesh.getNormal(3), Point3(0, 0, -1));
  // Building again gives the authored normals again, whatever happened to the built ones, and
  // follows new authored normals and a new vertex count.
  mesh.getNormal(0) = Point3(5, 5, 5);
  mesh.buildNormals();
  EXPECT_EQ(mesh.getNormal(0), Point3(0, 0, 1));
  mesh.buildNormals();
  mesh.setNormals({{0, 3, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}});
  mesh.buildNormals();
  EXPECT_EQ(mesh.getNormal(0), Point3(0, 1, 0));
  mesh.setNumVerts(3);
  mesh.buildNormals();
  EXPECT_EQ(mesh.getNormal(3), Point3(0, 0, 0));
}

TEST(MeshNormals, BadInputGivesZerosNotGarbage) {
  Mesh mesh = Corner();
  mesh.setNumFaces(4);
  mesh.faces[3].setVerts(0, 1, 99);  // a vertex the mesh does not have
  mesh.setNumVerts(5);               // vertex 4 belongs to no face
  mesh.buildNormals();
  EXPECT_EQ(mesh.getNormal(4), Point3(0, 0, 0));
  EXPECT_EQ(mesh.getNormal(-1), Point3(0, 0, 0));
  EXPECT_EQ(mesh.getNormal(17), Point3(0, 0, 0));
  Mesh fresh = Corner();  // asked before any buildNormals
  EXPECT_LT(fresh.getNormal(0).z, 0);
}

}  // namespace
