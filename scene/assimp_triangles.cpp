// Assimp's Triangulate step for scenes of triangles and quads, done for one mesh at a time (see
// assimp_triangles.h).
#include "scene/assimp_triangles.h"

#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <cmath>
#include <utility>

namespace scene {

namespace {

// Whether the two angles at a corner, between its edges and the diagonal, whose cosines these
// are, add up to more than Assimp's float pi, as its step measures them. Their sum is pi minus at
// least (a + b) (acos falls at least as fast as its argument rises), so a sum of cosines well away
// from 0 decides it without the two arc cosines, which are taken only near the line where their
// rounding could tip it, and for a cosine outside [-1, 1], whose arc cosine is not a number.
bool concaveAt(float a, float b) {
  constexpr float kSure = 1e-3f;
  const float sum = a + b;
  if (sum > kSure) return false;
  if (sum < -kSure && a >= -1.0f && a <= 1.0f && b >= -1.0f && b <= 1.0f) return true;
  return std::acos(a) + std::acos(b) > AI_MATH_PI_F;
}

}  // namespace

bool QuadsToTrianglesSuffice(const aiScene* scene) {
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    const unsigned types = mesh->mPrimitiveTypes;
    if (types == 0) return false;
    const bool surfaces = (types & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) != 0;
    const bool points = (types & aiPrimitiveType_POINT) != 0, lines = (types & aiPrimitiveType_LINE) != 0;
    if (int{surfaces} + int{points} + int{lines} > 1) return false;
    if (types & aiPrimitiveType_POLYGON)
      for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        if (mesh->mFaces[f].mNumIndices > 4) return false;
  }
  return true;
}

void QuadsToTriangles(const aiMesh* mesh, const std::function<void(unsigned, unsigned, unsigned)>& triangle) {
  bool quads = false;
  if (mesh->mPrimitiveTypes & aiPrimitiveType_POLYGON)
    for (unsigned f = 0; f < mesh->mNumFaces && !quads; ++f) quads = mesh->mFaces[f].mNumIndices == 4;
  // Assimp's step leaves a mesh without quads as it is.
  if (!quads) {
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices == 3) triangle(face.mIndices[0], face.mIndices[1], face.mIndices[2]);
    }
    return;
  }
  // Assimp's step marks the triangles of one polygon by their common first corner, so a triangle
  // that would begin where the last polygon began is turned (its order kept) to begin elsewhere.
  unsigned lastFirst = ~0u;
  const aiVector3D* places = mesh->mVertices;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    const unsigned* c = face.mIndices;
    if (face.mNumIndices == 3) {
      unsigned t[3] = {c[0], c[1], c[2]};
      if (t[0] == lastFirst) std::swap(t[0], t[2]), std::swap(t[1], t[2]);
      lastFirst = t[0];
      triangle(t[0], t[1], t[2]);
      continue;
    }
    if (face.mNumIndices != 4) continue;
    // A quad has at most one concave corner: the fan starts there, with the angles measured as
    // Assimp measures them, so that the same diagonal is taken. A corner's two edges and its
    // diagonal are the quad's edges and diagonals or their negations, which are exact, so each
    // is normalised once.
    aiVector3D edges[4], diagonals[2];
    for (unsigned i = 0; i < 4; ++i) (edges[i] = places[c[(i + 1) % 4]] - places[c[i]]).Normalize();
    for (unsigned i = 0; i < 2; ++i) (diagonals[i] = places[c[i + 2]] - places[c[i]]).Normalize();
    unsigned start = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const aiVector3D left = -edges[(i + 3) % 4], right = edges[i];
      const aiVector3D diagonal = i < 2 ? diagonals[i] : -diagonals[i - 2];
      if (concaveAt(left * diagonal, right * diagonal)) {
        start = i;
        break;
      }
    }
    unsigned first[3] = {c[start], c[(start + 1) % 4], c[(start + 2) % 4]};
    unsigned second[3] = {c[start], c[(start + 2) % 4], c[(start + 3) % 4]};
    if (first[0] == lastFirst) {
      std::swap(first[0], first[2]), std::swap(first[1], first[2]);
      std::swap(second[1], second[2]), std::swap(second[0], second[2]);
    }
    lastFirst = first[0];
    triangle(first[0], first[1], first[2]);
    triangle(second[0], second[1], second[2]);
  }
}

}  // namespace scene
