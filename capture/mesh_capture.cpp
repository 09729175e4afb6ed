// Mesh capture: one geometric node becomes a MeshObject with its transform into the scene root's
// space and its vertex positions and normals for every sampled frame, and, from the mesh at time 0, its
// mapping, colours and strips. The conversion later picks matrices or vertices per frame.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "export/kvd_exp.h"
#include "log/export_log.h"

namespace {

const Class_ID kTriangleMesh(TRIOBJ_CLASS_ID, 0);

// Every corner and colour the capture reads lies inside the mesh's own arrays; the positions a
// corner reaches are those of the frames, which framesHold checks.
bool arraysHold(const Mesh& mesh) {
  if (mesh.numVerts < 0 || mesh.numFaces < 0 || mesh.numTVerts < 0 || mesh.numCVerts < 0) return false;
  if (mesh.faces.size() < static_cast<std::size_t>(mesh.numFaces)) return false;
  for (int f = 0; f < mesh.numFaces; ++f)
    for (unsigned int v : mesh.faces[f].v)
      if (v >= static_cast<unsigned int>(mesh.numVerts)) return false;
  if (mesh.numTVerts != 0) {
    if (mesh.tVerts.size() < static_cast<std::size_t>(mesh.numTVerts)) return false;
    if (mesh.tvFace.size() < static_cast<std::size_t>(mesh.numFaces)) return false;
    for (int f = 0; f < mesh.numFaces; ++f)
      for (unsigned int t : mesh.tvFace[f].t)
        if (t >= static_cast<unsigned int>(mesh.numTVerts)) return false;
  }
  if (mesh.numCVerts != 0 && !mesh.vertColArray &&
      mesh.vertCol.size() < static_cast<std::size_t>(mesh.numCVerts))
    return false;
  return true;
}

// Every sampled frame has one position and one normal for each vertex of the mesh.
bool framesHold(const MeshObject& object, int vertexCount) {
  for (const MeshFrame& frame : object.frames)
    if (frame.positions.size() != static_cast<std::size_t>(vertexCount) ||
        frame.normals.size() != static_cast<std::size_t>(vertexCount))
      return false;
  return true;
}

// The time-0 mesh as the faces' work needs it, owned by the capture: its faces, its mapping and
// its colours, with the host's active colour channel as the copy's own colours, so that nothing
// of it points back into the host. Positions and normals are in the frames already, so the copy
// keeps only their count.
Mesh copyForWork(const Mesh& mesh) {
  Mesh copy;
  copy.numVerts = mesh.numVerts;
  copy.numFaces = mesh.numFaces;
  copy.numTVerts = mesh.numTVerts;
  copy.numCVerts = mesh.numCVerts;
  copy.faces = mesh.faces;
  copy.tVerts = mesh.tVerts;
  copy.tvFace = mesh.tvFace;
  if (mesh.vertColArray)
    copy.vertCol.assign(mesh.vertColArray, mesh.vertColArray + std::max(mesh.numCVerts, 0));
  else
    copy.vertCol = mesh.vertCol;
  return copy;
}

}  // namespace

MeshObject::~MeshObject() { delete skin; }

void MeshObject::Dump(FILE* stream) {
  std::fprintf(stream, "--- OBJECT MESH\n");
  std::fprintf(stream, "number of strips : %d\n", static_cast<int>(strips.size()));
  std::fprintf(stream, "number of face : %d\n", faceCount);
}

TriObject* KvdExp::GetTriObject(INode* node, TimeValue t) {
  Object* object = node->EvalWorldState(t, TRUE).obj;
  if (!object || !object->CanConvertToType(kTriangleMesh)) return nullptr;
  // The converted object belongs to the host (it may be the evaluated object itself).
  return dynamic_cast<TriObject*>(object->ConvertToType(t, kTriangleMesh));
}

Matrix3 KvdExp::GetObjectOffsetTM(INode* node) {
  Matrix3 offset;
  offset.IdentityMatrix();
  offset.PreTranslate(node->GetObjOffsetPos());
  PreRotateMatrix(offset, node->GetObjOffsetRot());
  ApplyScaling(offset, node->GetObjOffsetScale());
  return offset;
}

Matrix3 KvdExp::GetSceneRootTM(INode* node, TimeValue t) {
  INode* root = node;
  while (INode* up = root ? root->GetParentNode() : nullptr) root = up;
  // For a node at the top of the scene this is its parent's transform, as GetParentTM gives it.
  return root && root != node ? root->GetNodeTM(t) : Matrix3();
}

// P * m * P with P the exchange of Y and Z: rows 1 and 2 change places, then columns 1 and 2
// over all four rows, so that the translation's y and z change places too.
Matrix3& KvdExp::SwapMatrixYZ(Matrix3& m) {
  Point3 row1 = m.GetRow(1);
  m.SetRow(1, m.GetRow(2));
  m.SetRow(2, row1);
  Point4 column1 = m.GetColumn(1);
  m.SetColumn(1, m.GetColumn(2));
  m.SetColumn(2, column1);
  return m;
}

MeshObject* KvdExp::ImportMesh(INode* node, ObjectState& os) {
  (void)os;  // the capture works from the node alone
  Mesh faces;
  std::unique_ptr<MeshObject> object(GatherMesh(node, &faces));
  if (!object || !CompleteMesh(faces, object.get())) return nullptr;
  return object.release();
}

MeshObject* KvdExp::GatherMesh(INode* node, Mesh* faces) {
  ExportLog& out = Log();
  TriObject* tri = GetTriObject(node, 0);
  // Held until it is returned, so that a capture stopped by an exception releases it too.
  auto object = std::make_unique<MeshObject>();
  const int ticksPerFrame = GetTicksPerFrame();
  const Matrix3 offset = GetObjectOffsetTM(node);
  object->name = node->GetName();

  if (!tri) return nullptr;
  const Mesh& first = tri->GetMesh();
  if (first.numVerts == 0 || first.numFaces == 0) return nullptr;  // nothing to lose
  // A mesh with faces but no texture coordinates or no material cannot be stored, and leaving it
  // out loses geometry the scene has: the run fails and says which object it was.
  if (first.numTVerts == 0) {
    ReportError("  !!! Object [%s] has no texture coordinates, object left out", object->name.c_str());
    return nullptr;
  }

  Mtl* material = node->GetMtl();
  if (!material) {
    out.Print("  !!! Security : Cannot import object with no material");  // Kept as printed.
    ReportError("  !!! Object [%s] has no material, object left out", object->name.c_str());
    return nullptr;
  }
  object->material = ImportMaterial(material);

  const int vertexCount = first.numVerts;
  object->sourceVertexCount = vertexCount;
  const long long frameCount = static_cast<long long>(options.animEnd) - options.animStart + 1;
  if (frameCount < 1) {
    ReportError("  !!! Object [%s]: the frame range %d to %d holds no frame, object left out",
                object->name.c_str(), options.animStart, options.animEnd);
    return nullptr;
  }
  object->frames.resize(static_cast<std::size_t>(frameCount));

  out.Print("  + Importing Triangular Object");

  for (int f = options.animStart; f <= options.animEnd; ++f) {
    MeshFrame& frame = object->frames[static_cast<std::size_t>(f - options.animStart)];
    const TimeValue t = f * ticksPerFrame;
    TriObject* sampled = GetTriObject(node, t);
    if (!sampled) {
      ReportError("  !!! Object [%s] has no triangle mesh at frame %d, object left out", object->name.c_str(),
                  f);
      return nullptr;
    }
    Mesh& mesh = sampled->GetMesh();
    // Every frame must carry the vertices of time 0; a mesh that changes its topology over the
    // range cannot be stored with one vertex numbering.
    if (mesh.numVerts != vertexCount || mesh.verts.size() < static_cast<std::size_t>(vertexCount)) {
      ReportError("  !!! Object [%s] has %d vertices at frame %d but %d at time 0, object left out",
                  object->name.c_str(), mesh.numVerts, f, vertexCount);
      return nullptr;
    }
    mesh.buildNormals();

    // Row vectors: object space through the offset and the node into world space, then into the
    // scene root's space. The file keeps no hierarchy, so whatever a parent does must be in here.
    frame.transform = offset * node->GetNodeTM(t) * Inverse(GetSceneRootTM(node, t));
    SwapMatrixYZ(frame.transform);

    // Each value is written once, as it is taken: the arrays are not filled with zeros first.
    frame.positions.assign(mesh.verts.begin(), mesh.verts.begin() + vertexCount);
    frame.normals.reserve(vertexCount);
    for (int v = 0; v < vertexCount; ++v) frame.normals.push_back(mesh.getNormal(v));
  }

  tri = GetTriObject(node, 0);
  if (!tri) {
    ReportError("  !!! Object [%s] has no triangle mesh at time 0, object left out", object->name.c_str());
    return nullptr;
  }
  out.Printf("Non modified Num vertex  : %d", object->sourceVertexCount);  // Kept as printed.
  *faces = copyForWork(tri->GetMesh());

  TSTR properties;
  node->GetUserPropBuffer(properties);
  object->properties = properties.data();
  object->name = node->GetName();
  return object.release();
}

bool KvdExp::CompleteMesh(Mesh& faces, MeshObject* object) {
  ExportLog& out = Log();
  if (!ProcessFaces(faces, object)) return false;
  out.Printf("Num vertex, normal, color : %d", static_cast<int>(object->frames[0].positions.size()));
  out.Printf("Num mapping : %d", static_cast<int>(object->mapVertices.size()));
  out.Printf("Num face : %d", object->faceCount);
  out.Printf("Properties = %s", object->properties.c_str());
  return true;
}

bool KvdExp::ProcessFaces(Mesh& mesh, MeshObject* object) {
  ExportLog& out = Log();
  if (mesh.numFaces == 0) return false;
  if (!arraysHold(mesh) || !framesHold(*object, mesh.numVerts)) {
    ReportError("  !!! Object [%s] has face corners outside its vertex arrays, object left out",
                object->name.c_str());
    return false;
  }

  // Corners keep the host's whole vertex numbers; a mesh with more vertices than one file
  // record can number is cut into several records by the conversion.
  std::vector<std::uint32_t> corners(3 * static_cast<std::size_t>(mesh.numFaces));
  for (int f = 0; f < mesh.numFaces; ++f)
    for (int k = 0; k < 3; ++k) corners[3 * f + k] = mesh.faces[f].v[k];

  SplitVerticesByMapping(mesh, object, corners);
  // What the strips need of the mesh is in the corners and the object now: the capture's copy
  // of the mesh goes before the strips are built, the longest part of the work.
  const int faceCount = mesh.numFaces;
  mesh = Mesh();

  if (!BuildStrips(corners, faceCount, object)) {
    out.Print("  ! can't strip object, sorry :(");  // Kept as printed.
    ReportError("  !!! Object [%s] could not be stripped, object left out", object->name.c_str());
    return false;
  }
  return true;
}
