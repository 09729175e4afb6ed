// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

void LightObject::Dump(FILE*) {}
void KvdExp::ImportLight(INode*, ObjectState&) {}
Point3 KvdExp::GetLocalPosition(INode*, TimeValue) { return Point3(); }
