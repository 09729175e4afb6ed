// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

SkinObject* KvdExp::ImportSkin(INode*, MeshObject*) { return nullptr; }
Modifier* KvdExp::FindModifier(INode*, Class_ID) { return nullptr; }
