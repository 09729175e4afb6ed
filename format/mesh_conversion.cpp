// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"
#include "format/kvd2_model.h"

void KvdExp::ConvertMeshes(Kvd2Model*) {}
