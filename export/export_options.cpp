// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

void KvdExp::ReadSettings() {}
void KvdExp::WriteSettings() {}
