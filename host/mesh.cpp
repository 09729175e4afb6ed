// The host's triangle mesh: array sizing that keeps the counts in step, and vertex normals.
#include "host/mesh.h"

#include <algorithm>
#include <cmath>

void Mesh::setNumVerts(int n) {
  numVerts = std::max(n, 0);
  verts.resize(numVerts);
}

void Mesh::setNumFaces(int n) {
  numFaces = std::max(n, 0);
  faces.resize(numFaces);
  // Texture faces mirror the geometric faces one for one while there is a mapping.
  if (numTVerts > 0 || !tvFace.empty()) tvFace.resize(numFaces);
}

void Mesh::setNumTVerts(int n) {
  numTVerts = std::max(n, 0);
  tVerts.resize(numTVerts);
  tvFace.resize(numTVerts > 0 ? numFaces : 0);
}

void Mesh::setNumVertCol(int n) {
  numCVerts = std::max(n, 0);
  vertCol.resize(numCVerts);
}

void Mesh::setNormals(std::vector<Point3> normals) { authoredNormals = std::move(normals); }

// Authored normals win when there is one for every vertex. Otherwise each vertex gets the average
// of its faces' normals weighted by the face's angle at that vertex, which does not depend on how
// finely a flat area happens to be triangulated. Face (a, b, c) faces along (b - a) x (c - a).
void Mesh::buildNormals() {
  int count = std::min<int>(numVerts, static_cast<int>(verts.size()));
  vertexNormals.assign(std::max(count, 0), Point3(0, 0, 0));
  if (hasAuthoredNormals() && static_cast<int>(authoredNormals.size()) >= count) {
    for (int i = 0; i < count; ++i) vertexNormals[i] = authoredNormals[i].Normalize();
    return;
  }
  int faceCount = std::min<int>(numFaces, static_cast<int>(faces.size()));
  for (int f = 0; f < faceCount; ++f) {
    const unsigned int* v = faces[f].v;
    // A face that names a vertex the mesh does not have contributes nothing.
    if (v[0] >= unsigned(count) || v[1] >= unsigned(count) || v[2] >= unsigned(count)) continue;
    Point3 normal = CrossProd(verts[v[1]] - verts[v[0]], verts[v[2]] - verts[v[0]]).Normalize();
    if (normal.LengthSquared() == 0) continue;  // degenerate face: no direction to give
    for (int k = 0; k < 3; ++k) {
      Point3 toNext = (verts[v[(k + 1) % 3]] - verts[v[k]]).Normalize();
      Point3 toPrev = (verts[v[(k + 2) % 3]] - verts[v[k]]).Normalize();
      float angle = std::acos(std::clamp(DotProd(toNext, toPrev), -1.0f, 1.0f));
      vertexNormals[v[k]] += normal * angle;
    }
  }
  for (Point3& n : vertexNormals) n.Unify();
}

Point3& Mesh::getNormal(int i) {
  // Asking before buildNormals, or after the vertices changed, builds them first.
  if (static_cast<int>(vertexNormals.size()) != std::min<int>(numVerts, static_cast<int>(verts.size())))
    buildNormals();
  if (i < 0 || i >= static_cast<int>(vertexNormals.size())) {
    // Out of range: a zero normal instead of memory that is not ours.
    static thread_local Point3 none;
    none = Point3(0, 0, 0);
    return none;
  }
  return vertexNormals[i];
}
