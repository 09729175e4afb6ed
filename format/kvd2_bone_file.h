// The bone file ("KB2"): magic, bone count, frame count, then per bone its 72-byte fixed part
// (name, index, parent index) and one matrix a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/kvd2_model.h"

struct Kvd2BoneRecord {
  char name[64] = {};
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
bool WriteKvd2BoneFile(Kvd2BoneFile& file, const char* path, std::string* error);
void FreeKvd2BoneFile(Kvd2BoneFile* file);
