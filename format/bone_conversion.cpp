// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"
#include "format/kvd2_bone_file.h"

void KvdExp::WriteBoneFile(const char*, BoneSetObject*) {}
void KvdExp::AddBoneRecord(Kvd2BoneFile*, const BoneRecord&, int&, int) {}
