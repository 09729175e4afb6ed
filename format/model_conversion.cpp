// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"
#include "format/kvd2_model.h"

void KvdExp::WriteModelFile(const char*) {}
std::string KvdExp::GetFileDirectory(const std::string&) { return {}; }
std::string KvdExp::GetFileTitle(const std::string&) { return {}; }
#include "format/model_conversion.h"
void MakeKvd2Matrix(Kvd2Matrix&, const Matrix3&) {}
