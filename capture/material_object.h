// The run's material collection: standard materials with a diffuse or reflection bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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
  // The same records by name, so that a scene of many materials is not scanned once per mesh.
  std::unordered_map<std::string, MaterialRecord*> byName;
};
