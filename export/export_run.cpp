// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

KvdExp::KvdExp() = default;
KvdExp::~KvdExp() = default;
int KvdExp::DoExport(const char*, ExpInterface*, Interface*, BOOL, DWORD) { return 0; }
void KvdExp::FreeAll() {}
void KvdExp::ReportError(const char*, ...) {}
