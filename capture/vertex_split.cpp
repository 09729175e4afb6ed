// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

void KvdExp::SplitVerticesByMapping(Mesh&, MeshObject*, std::vector<std::uint16_t>&) {}
