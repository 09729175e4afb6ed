// Interchange meshes made host meshes (see host_meshes.h).
#include "scene/interchange/host_meshes.h"

#include <algorithm>
#include <cmath>

#include "host/release_memory.h"
#include "scene/interchange/file_transform.h"

namespace scene::interchange {
namespace {

std::vector<Point3> hostPoints(const std::vector<Vector3>& points, const Basis& basis) {
  std::vector<Point3> out(points.size());
  for (std::size_t v = 0; v < points.size(); ++v) out[v] = basis.Point(HostPoint(points[v]));
  return out;
}

std::vector<Point3> hostDirections(const std::vector<Vector3>& directions, const Basis& basis) {
  std::vector<Point3> out(directions.size());
  for (std::size_t v = 0; v < directions.size(); ++v) out[v] = basis.Direction(HostPoint(directions[v]));
  return out;
}

// Colours and texture coordinates are no directions: they keep their values.
std::vector<Point3> asPoints(const std::vector<Vector3>& values) {
  std::vector<Point3> out(values.size());
  for (std::size_t v = 0; v < values.size(); ++v) out[v] = HostPoint(values[v]);
  return out;
}

// A linear colour component as the sRGB an artist paints in, which the engine's colour bytes
// hold. The model file truncates a component to its byte, so the value is the middle of the byte
// the sRGB value rounds to: a painted 89 read back linear gives 89, not 88.
float srgbOfLinear(float linear) {
  const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
  const double srgb = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return static_cast<float>((std::round(srgb * 255) + 0.5) / 255);
}

std::vector<Point3> colorsOf(const std::vector<Vector3>& values, bool linear) {
  std::vector<Point3> out = asPoints(values);
  if (linear)
    for (Point3& c : out) c = Point3(srgbOfLinear(c.x), srgbOfLinear(c.y), srgbOfLinear(c.z));
  return out;
}

// The arrays in host axes, welded. Each file array goes as soon as its host copy is made, so that
// a mesh is held once, not twice, while the weld builds its tables. Shapes are kept in out for the
// morph modifier when asked.
void weld(MeshArrays& arrays, const Basis& basis, bool linearColors, bool skinned, bool keepShapes,
          HostMesh& out) {
  const std::size_t vertexCount = arrays.positions.size();
  const std::vector<Point3> positions = hostPoints(arrays.positions, basis);
  ReleaseMemory(arrays.positions);
  const std::vector<Point3> normals = hostDirections(arrays.normals, basis);
  ReleaseMemory(arrays.normals);
  const std::vector<Point3> colors = colorsOf(arrays.colors, linearColors);
  ReleaseMemory(arrays.colors);
  const std::vector<Point3> uvs = asPoints(arrays.uvs);
  ReleaseMemory(arrays.uvs);
  out.shapePositions.clear(), out.shapeNormals.clear(), out.shapes.clear();
  for (MeshArrays::Shape& shape : arrays.shapes) {
    out.shapePositions.push_back(hostPoints(shape.positions, basis));
    ReleaseMemory(shape.positions);
    out.shapeNormals.push_back(hostDirections(shape.normals, basis));
    ReleaseMemory(shape.normals);
  }
  for (std::size_t k = 0; k < out.shapePositions.size(); ++k)
    out.shapes.push_back(
        {out.shapePositions[k].data(), out.shapeNormals[k].empty() ? nullptr : out.shapeNormals[k].data()});

  SourceMesh source;
  source.vertexCount = vertexCount;
  source.positions = positions.data();
  source.normals = normals.size() == vertexCount && vertexCount > 0 ? normals.data() : nullptr;
  source.colors = colors.size() == vertexCount && vertexCount > 0 ? colors.data() : nullptr;
  source.uvs = uvs.size() == vertexCount && vertexCount > 0 ? uvs.data() : nullptr;
  source.weights = skinned ? &arrays.weights : nullptr;
  source.shapes = out.shapes;
  source.corners = arrays.corners.data();
  source.faceCount = arrays.corners.size() / 3;
  source.mirrored = basis.mirrored;
  out.built = WeldHostMesh(source, out.mesh, skinned ? &out.hostWeights : nullptr,
                           out.shapes.empty() ? nullptr : &out.fileVertices);
  if (!keepShapes) {
    out.shapes.clear();
    ReleaseMemory(out.shapePositions);
    ReleaseMemory(out.shapeNormals);
  }
}

}  // namespace

bool BuildHostMesh(const FileMesh& mesh, const Basis& basis, HostMesh& out, std::string* error) {
  MeshArrays arrays;
  if (!mesh.read(arrays, error)) return false;
  const bool skinned = mesh.skin >= 0 && arrays.weights.vertexCount() == arrays.positions.size();
  weld(arrays, basis, mesh.linearColors, skinned, true, out);
  return true;
}

void BuildSuppliedMesh(const FileMesh& mesh, const Basis& basis, Mesh& out) {
  MeshArrays arrays;
  std::string unexpected;  // a mesh built on demand reads without fail
  if (!mesh.read(arrays, &unexpected)) return;
  HostMesh built;
  weld(arrays, basis, mesh.linearColors, false, false, built);
  if (!built.built) return;
  out = std::move(built.mesh);
  // Authored normals are brought to unit length here, on the worker, where the host's thread
  // would otherwise do it when it asks for them; normals made from the faces it makes itself.
  if (out.hasAuthoredNormals()) out.buildNormals();
}

}  // namespace scene::interchange
