// The captured bone hierarchy with one matrix per bone and frame of the bone range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/export_object.h"
#include "host/maths.h"

struct BoneFrame {
  Matrix3 matrix;
};

struct BoneRecord {
  std::vector<BoneFrame> frames;
  std::int32_t index = 0;
  std::string name;
  std::vector<BoneRecord> children;
};

class BoneSetObject : public ExportObject {
 public:
  BoneSetObject() { kind = KIND_BONES; }

  std::vector<BoneRecord> rootBones;
};
