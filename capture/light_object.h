// A captured light: type, colour, target, and per frame its position and direction.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/export_object.h"
#include "host/maths.h"

struct LightSample {
  Point3 position;
  Point3 direction;
};

class LightObject : public ExportObject {
 public:
  LightObject() { kind = KIND_LIGHT; }
  void Dump(FILE* stream) override;

  std::uint32_t color = 0;  // 0x00BBGGRR
  std::int32_t lightType = 0;  // 0 omnidirectional, 1 directional
  std::uint8_t hasTarget = 0;
  std::vector<LightSample> samples;
};
