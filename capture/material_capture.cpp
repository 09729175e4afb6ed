// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

MaterialRecord* KvdExp::ImportMaterial(Mtl*) { return nullptr; }
MaterialRecord* KvdExp::FindMaterial(Mtl*) { return nullptr; }
