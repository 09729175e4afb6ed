// The host's triangle mesh: vertices, faces, texture vertices with their own faces, vertex colours.
#pragma once

#include <algorithm>
#include <vector>

#include "host/maths.h"

struct Face {
  unsigned int v[3] = {0, 0, 0};
  unsigned int smGroup = 1;
  void setVerts(unsigned int a, unsigned int b, unsigned int c) { v[0] = a; v[1] = b; v[2] = c; }
};

struct TVFace {
  unsigned int t[3] = {0, 0, 0};
  void setTVerts(unsigned int a, unsigned int b, unsigned int c) { t[0] = a; t[1] = b; t[2] = c; }
};

// Arrays are indexed as in the host (mesh.verts[i], mesh.faces[f].v[k]); the counts are kept
// in step by the set* calls. A mesh may carry authored vertex normals: buildNormals then keeps
// them, and computes angle-weighted face normals only when there are none.
class Mesh {
 public:
  int numVerts = 0;
  int numFaces = 0;
  int numTVerts = 0;
  int numCVerts = 0;
  std::vector<Point3> verts;
  std::vector<Face> faces;
  std::vector<UVVert> tVerts;
  std::vector<TVFace> tvFace;
  std::vector<VertColor> vertCol;
  // The active colour channel when the host has one besides vertCol; null otherwise.
  VertColor* vertColArray = nullptr;

  void setNumVerts(int n);
  void setNumFaces(int n);
  void setNumTVerts(int n);  // also sizes tvFace to numFaces
  void setNumVertCol(int n);
  int getNumVerts() const { return numVerts; }
  int getNumFaces() const { return numFaces; }
  Point3& getVert(int i) { return verts[i]; }

  // Authored per-vertex normals (one a vertex); empty when the source had none.
  void setNormals(std::vector<Point3> normals);
  bool hasAuthoredNormals() const { return !authoredNormals.empty(); }
  const std::vector<Point3>& getAuthoredNormals() const { return authoredNormals; }

  void buildNormals();
  // Vertex normal i as the last buildNormals left it; asking before buildNormals, or after the
  // vertex count changed, builds them first.
  Point3& getNormal(int i) {
    authoredBuiltFor = -1;  // the normal may be changed through the reference
    if (static_cast<int>(vertexNormals.size()) == normalCount() && i >= 0 && i < normalCount())
      return vertexNormals[i];
    return rebuiltNormal(i);
  }

 private:
  int normalCount() const { return std::min<int>(numVerts, static_cast<int>(verts.size())); }
  Point3& rebuiltNormal(int i);

  std::vector<Point3> authoredNormals;
  std::vector<Point3> vertexNormals;
  // The vertex count for which vertexNormals hold the authored normals at unit length, -1 when
  // they do not: a mesh evaluated with its normals built is asked to build them again.
  int authoredBuiltFor = -1;
};
