// What `kvdexp info` prints of a model or bone file: a readable summary, or the whole file as
// JSON with keys named as the file's fields. Floats print so that they read back to the same
// 32-bit value.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"

nlohmann::ordered_json ModelToJson(const Kvd2Model& model);
nlohmann::ordered_json BoneFileToJson(const Kvd2BoneFile& file);
void PrintModelSummary(const Kvd2Model& model, std::ostream& out);
void PrintBoneFileSummary(const Kvd2BoneFile& file, std::ostream& out);

// Reads path (a model or a bone file, told apart by its magic) and prints it. False with the
// reader's reason in error when the file is refused.
bool PrintKvdInfo(const std::string& path, bool asJson, std::ostream& out, std::string* error);
