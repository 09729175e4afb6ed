// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

MeshObject::~MeshObject() { delete skin; }
void MeshObject::Dump(FILE*) {}
MeshObject* KvdExp::ImportMesh(INode*, ObjectState&) { return nullptr; }
TriObject* KvdExp::GetTriObject(INode*, TimeValue) { return nullptr; }
Matrix3 KvdExp::GetObjectOffsetTM(INode*) { return Matrix3(); }
Matrix3& KvdExp::SwapMatrixYZ(Matrix3& m) { return m; }
bool KvdExp::ProcessFaces(Mesh&, MeshObject*) { return false; }
