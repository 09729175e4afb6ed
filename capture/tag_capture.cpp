// Tag capture: a node named "tag..." marks a place in the model. It is kept as its name, its
// user-defined properties and one point a frame, the centre of its mesh carried by the node's
// motion into the scene root's space, in the file's axes (Y and Z exchanged).
#include <algorithm>
#include <cstdint>

#include "export/kvd_exp.h"
#include "log/export_log.h"

Point3 KvdExp::GetMeshCenter(Mesh& mesh) {
  const int count = std::min<int>(mesh.numVerts, static_cast<int>(mesh.verts.size()));
  // A mesh without vertices has no centre; its object-space origin is the nearest thing to one.
  if (count <= 0) return Point3(0, 0, 0);
  Point3 sum(0, 0, 0);
  for (int i = 0; i < count; ++i) sum += mesh.verts[i];
  return sum * (1.0f / static_cast<float>(count));
}

TagObject* KvdExp::ImportTag(INode* node, ObjectState& os) {
  (void)os;  // the capture works from the node alone
  ExportLog& out = Log();
  out.Print("  + Importing Tag Object");

  TagObject* tag = new TagObject();
  tag->name = node->GetName();

  // The one mesh of tick 0 gives the centre for every frame. Without a mesh, or without a
  // vertex, the tag marks its node's pivot: the point the node's own transform carries.
  Matrix3 offset = GetObjectOffsetTM(node);
  Point3 center(0, 0, 0);
  TriObject* tri = GetTriObject(node, 0);
  if (!tri) {
    out.Printf("  ! Tag %s has no mesh at time 0, its pivot is used", tag->name.c_str());
    offset.IdentityMatrix();
  } else if (tri->GetMesh().numVerts <= 0 || tri->GetMesh().verts.empty()) {
    out.Printf("  ! Tag %s has no vertex, its pivot is used", tag->name.c_str());
    offset.IdentityMatrix();
  } else {
    center = GetMeshCenter(tri->GetMesh());
  }
  // The centre meets the exchanged transform in exchanged axes, as a mesh vertex does.
  const Point3 exchanged(center.x, center.z, center.y);

  const int ticksPerFrame = GetTicksPerFrame();
  const std::int64_t frames = std::int64_t{options.animEnd} - options.animStart + 1;
  if (frames > 0) tag->positions.reserve(static_cast<std::size_t>(frames));
  for (std::int64_t f = options.animStart; f <= options.animEnd; ++f) {
    const TimeValue t = static_cast<TimeValue>(f * ticksPerFrame);
    // Row vectors: object space through the offset and the node into world space, then into the
    // scene root's space, as for a mesh.
    Matrix3 m = offset * node->GetNodeTM(t) * Inverse(GetSceneRootTM(node, t));
    SwapMatrixYZ(m);
    tag->positions.push_back(exchanged * m);
  }

  TSTR properties;
  node->GetUserPropBuffer(properties);
  tag->properties = properties;
  out.Printf("Properties = %s", tag->properties.c_str());
  return tag;
}
