// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

TagObject* KvdExp::ImportTag(INode*, ObjectState&) { return nullptr; }
Point3 KvdExp::GetMeshCenter(Mesh&) { return Point3(); }
