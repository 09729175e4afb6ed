// The bone file ("KB2") as plain records, and its writer. Layout (format/kvd2_layout.h): the
// magic, bone count, frame count, then per bone its fixed part (name, index, parent index) and
// one matrix a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/kvd2_model.h"

struct Kvd2BoneRecord {
  char name[kvd2::kNameSize] = {};
  std::int32_t index = 0;
  std::int32_t parentIndex = -1;
  std::vector<Kvd2Matrix> matrices;
};

struct Kvd2BoneFile {
  std::int32_t boneCount = 0;
  std::int32_t frameCount = 0;
  std::vector<Kvd2BoneRecord> bones;
};

std::vector<std::uint8_t> EncodeKvd2BoneFile(const Kvd2BoneFile& file);
bool WriteKvd2BoneFile(Kvd2BoneFile& file, const char* path, std::string* error,
                       FileBatch* batch = nullptr);
void FreeKvd2BoneFile(Kvd2BoneFile* file);
