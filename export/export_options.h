// The options record: the user's choices for a run, byte for byte the settings file
// "KVDEXP.CFG" (32 bytes, little-endian integers, one byte a flag).
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct ExportOptions {
  std::uint8_t exportSkin = 0;
  std::uint8_t sampleAnimation = 0;
  std::uint8_t onlySelected = 0;
  std::uint8_t exportBones = 0;
  std::uint8_t stitchStrips = 0;
  std::uint8_t reserved1[3] = {0, 0, 0};
  std::int32_t animStart = 0;
  std::int32_t animEnd = 0;
  std::uint8_t openViewer = 0;
  std::uint8_t openLogWindow = 1;
  std::uint8_t openConsole = 0;
  std::uint8_t sampleMatrix = 0;
  std::uint8_t exportObjects = 1;
  std::uint8_t reserved2[3] = {0, 0, 0};
  std::int32_t boneAnimStart = 0;
  std::int32_t boneAnimEnd = 0;
};
#pragma pack(pop)
static_assert(sizeof(ExportOptions) == 32, "the settings file is 32 bytes");

constexpr const char* kSettingsFileName = "KVDEXP.CFG";
