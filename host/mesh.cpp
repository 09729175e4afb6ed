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

void Mesh::setNormals(std::vector<Point3> normals) {
  authoredNormals = std::move(normals);
  authoredBuiltFor = -1;
}

// Authored normals win when there is one for every vertex. Otherwise each vertex gets the average
// of its faces' normals weighted by the face's angle at that vertex, which does not depend on how
// finely a flat area happens to be triangulated. Face (a, b, c) faces along (b - a) x (c - a).
void Mesh::buildNormals() {
  int count = normalCount();
  const bool authored = hasAuthoredNormals() && static_cast<int>(authoredNormals.size()) >= count;
  if (authored && authoredBuiltFor == count) return;
  authoredBuiltFor = -1;
  vertexNormals.assign(std::max(count, 0), Point3(0, 0, 0));
  if (authored) {
    for (int i = 0; i < count; ++i) vertexNormals[i] = authoredNormals[i].Normalize();
    authoredBuiltFor = count;
    return;
  }
  // Plain float arithmetic in one loop: this runs for every vertex of every sampled frame.
  auto cross = [](const Point3& a, const Point3& b) {
    return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  };
  auto dot = [](const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  int faceCount = std::min<int>(numFaces, static_cast<int>(faces.size()));
  for (int f = 0; f < faceCount; ++f) {
    const unsigned int* v = faces[f].v;
    // A face that names a vertex the mesh does not have contributes nothing.
    if (v[0] >= unsigned(count) || v[1] >= unsigned(count) || v[2] >= unsigned(count)) continue;
    const Point3 &p0 = verts[v[0]], &p1 = verts[v[1]], &p2 = verts[v[2]];
    Point3 e01 = p1 - p0, e12 = p2 - p1, e20 = p0 - p2;
    Point3 normal = cross(e01, p2 - p0);
    float area2 = std::sqrt(dot(normal, normal));
    float l01 = std::sqrt(dot(e01, e01)), l12 = std::sqrt(dot(e12, e12)), l20 = std::sqrt(dot(e20, e20));
    // A degenerate face has no direction to give.
    if (!(area2 > 0) || !(l01 > 0) || !(l12 > 0) || !(l20 > 0)) continue;
    normal = normal * (1 / area2);
    // The angle at each corner, between the two edges leaving it.
    float angles[3] = {std::acos(std::clamp(-dot(e01, e20) / (l01 * l20), -1.0f, 1.0f)),
                       std::acos(std::clamp(-dot(e12, e01) / (l12 * l01), -1.0f, 1.0f)),
                       std::acos(std::clamp(-dot(e20, e12) / (l20 * l12), -1.0f, 1.0f))};
    for (int k = 0; k < 3; ++k) vertexNormals[v[k]] += normal * angles[k];
  }
  for (Point3& n : vertexNormals) n.Unify();
}

Point3& Mesh::rebuiltNormal(int i) {
  if (static_cast<int>(vertexNormals.size()) != normalCount()) buildNormals();
  authoredBuiltFor = -1;
  if (i < 0 || i >= static_cast<int>(vertexNormals.size())) {
    // Out of range: a zero normal instead of memory that is not ours.
    static thread_local Point3 none;
    none = Point3(0, 0, 0);
    return none;
  }
  return vertexNormals[i];
}
