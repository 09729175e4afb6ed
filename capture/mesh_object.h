// A captured triangle mesh: per-frame transforms, positions and normals, one mapping and one
// colour a vertex after splitting, the strips, its material and its skin.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/export_object.h"
#include "capture/skin_object.h"
#include "host/maths.h"
#include "host/strip_list.h"

struct MaterialRecord;

struct MeshFrame {
  Matrix3 transform;              // parent-relative, object offset included, Y and Z exchanged
  std::vector<Point3> positions;  // host object space and axes
  std::vector<Point3> normals;
};

struct MapVertex {
  Point3 uvw;
  bool assigned = false;
  std::int32_t sourceTexVert = 0;
};

struct VertexSplit {
  std::int32_t sourceVertex = 0;
  std::int32_t newVertex = 0;
};

class MeshObject : public ExportObject {
 public:
  MeshObject() { kind = KIND_MESH; }
  ~MeshObject() override;
  void Dump(FILE* stream) override;

  std::int32_t faceCount = 0;
  std::int32_t sourceVertexCount = 0;
  std::vector<MeshFrame> frames;
  // Vertex numbers of the whole mesh, which may pass what one file record can number; the
  // conversion cuts such a mesh into records that fit.
  StripList<std::uint32_t> strips;
  std::vector<MapVertex> mapVertices;
  std::vector<Point3> colors;
  MaterialRecord* material = nullptr;  // not owned
  SkinObject* skin = nullptr;          // owned, from the host's allocator
  std::vector<VertexSplit> splitVertices;
  std::string properties;
};
