// Assimp's Triangulate step done for one mesh at a time: the Assimp adapter splits each mesh's
// quads into triangles on a worker as it reads the mesh, where Assimp's step would go through every
// mesh of the scene one after the other on the loading thread. The triangles are those of
// Assimp's step, corner for corner.
#pragma once

#include <functional>

struct aiMesh;
struct aiScene;

namespace scene {

// Whether every mesh of the scene is one QuadsToTriangles can triangulate as Assimp's Triangulate
// and SortByPType steps would: its faces all triangles and quads, or all points, or all lines.
// Scenes with larger polygons or with meshes of several kinds are left to those steps.
bool QuadsToTrianglesSuffice(const aiScene* scene);

// The mesh's triangles as Assimp's Triangulate step makes them: in a mesh with quads each quad
// becomes two triangles fanned from its concave corner (its first when it has none), and triangles
// that begin at the corner the one before began at are turned to begin at another, as that step
// marks its polygons; a mesh without quads gives its triangles as they are. Points and lines are
// passed over.
void QuadsToTriangles(const aiMesh* mesh, const std::function<void(unsigned, unsigned, unsigned)>& triangle);

}  // namespace scene
