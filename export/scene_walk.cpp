// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

void KvdExp::WalkNode(INode*) {}
void KvdExp::ImportObject(INode*, ObjectState&) {}
