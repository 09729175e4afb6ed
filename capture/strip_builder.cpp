// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

bool KvdExp::BuildStrips(const std::vector<std::uint16_t>&, int, MeshObject*) { return false; }
