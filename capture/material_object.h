// The run's material collection: standard materials with a diffuse or reflection bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/export_object.h"

struct MaterialRecord {
  const char* name = nullptr;  // the host material's own text
  const char* diffuseMap = nullptr;  // the host bitmap's file name, or null
  const char* environmentMap = nullptr;
  std::uint32_t key = 0;  // material key, given by the texture conversion
};

class MaterialObject : public ExportObject {
 public:
  MaterialObject() { kind = KIND_MATERIALS; }

  std::vector<std::unique_ptr<MaterialRecord>> materials;
};
