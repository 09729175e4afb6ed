// Strip building: the corner list of a captured mesh, after vertex splitting, goes through the
// stripifier, and its groups become the mesh's strips for the model file.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "export/kvd_exp.h"
#include "log/export_log.h"
#include "stripifier/nv_tri_strip.h"

namespace {

// The stripifier numbers vertices in 16 bits.
constexpr std::size_t kStripifierVertices = 65536;

// Triangles handed to the stripifier in one call, numbered as it can number them.
struct TriangleRun {
  std::vector<std::uint16_t> corners;
  std::vector<std::uint32_t> vertices;  // the mesh's vertex behind each number of the run; empty: the same number
};

// A mesh the stripifier can number goes over whole, in its own numbering. A larger one is cut, in
// triangle order, into runs that each use at most kStripifierVertices vertices, renumbered in
// the order the run first uses them; a vertex on the border of two runs belongs to both.
std::vector<TriangleRun> cutIntoRuns(const std::vector<std::uint32_t>& corners, std::size_t triangleCount) {
  std::uint32_t highest = 0;
  for (std::size_t i = 0; i < 3 * triangleCount; ++i) highest = std::max(highest, corners[i]);

  std::vector<TriangleRun> runs(1);
  if (highest < kStripifierVertices) {
    runs[0].corners.assign(corners.begin(), corners.begin() + static_cast<long>(3 * triangleCount));
    return runs;
  }

  std::vector<std::int32_t> numberIn(std::size_t{highest} + 1, -1);  // the vertex's number in the open run
  for (std::size_t t = 0; t < triangleCount; ++t) {
    const std::uint32_t* corner = &corners[3 * t];
    std::size_t unseen = 0;
    for (int k = 0; k < 3; ++k)
      unseen += numberIn[corner[k]] < 0 && std::find(corner, corner + k, corner[k]) == corner + k;
    if (runs.back().vertices.size() + unseen > kStripifierVertices) {
      for (std::uint32_t v : runs.back().vertices) numberIn[v] = -1;
      runs.emplace_back();
    }
    TriangleRun& run = runs.back();
    for (int k = 0; k < 3; ++k) {
      if (numberIn[corner[k]] < 0) {
        numberIn[corner[k]] = static_cast<std::int32_t>(run.vertices.size());
        run.vertices.push_back(corner[k]);
      }
      run.corners.push_back(static_cast<std::uint16_t>(numberIn[corner[k]]));
    }
  }
  return runs;
}

}  // namespace

bool KvdExp::BuildStrips(const std::vector<std::uint32_t>& corners, int faceCount, MeshObject* object) {
  ExportLog& out = Log();
  out.Print("  + Stripping with NVIDIA");

  object->strips.clear();
  object->faceCount = 0;
  for (const TriangleRun& run : cutIntoRuns(corners, static_cast<std::size_t>(faceCount))) {
    // The stripifier keeps its settings process-wide, so they are set before every call. The
    // strip option of the dialog arrives as the minimum strip size, where 0 and 1 both keep
    // every strip a strip.
    SetCacheSize(8);
    SetStitchStrips(false);
    SetMinStripSize(options.stitchStrips);
    SetListsOnly(false);

    PrimitiveGroup* groups = nullptr;
    unsigned short groupCount = 0;
    GenerateStrips(run.corners.data(), static_cast<unsigned int>(run.corners.size()), &groups, &groupCount);

    std::size_t indexCount = 0;
    for (unsigned short g = 0; g < groupCount; ++g) indexCount += groups[g].numIndices;
    object->strips.Reserve(object->strips.size() + groupCount, object->strips.IndexCount() + indexCount);
    for (unsigned short g = 0; g < groupCount; ++g) {
      const PrimitiveGroup& group = groups[g];
      const std::span<std::uint32_t> strip = object->strips.AddRoom(group.numIndices);
      for (unsigned int i = 0; i < group.numIndices; ++i)
        strip[i] = run.vertices.empty() ? group.indices[i] : run.vertices[group.indices[i]];
      // Index count minus 3: the count the log and the dump have always shown.
      object->faceCount += static_cast<std::int32_t>(group.numIndices) - 3;
    }
    delete[] groups;
  }
  return true;
}
