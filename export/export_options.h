// The options record: the user's choices for a run, byte for byte the settings file
// "KVDEXP.CFG" (32 bytes, little-endian integers, one byte a flag).
#pragma once

#include <cstdint>

#include "plugin/resource.h"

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

// The options dialog's checkboxes, each showing one flag of the record; OK takes the state back
// into the flag unless the checkbox only shows it. The radio buttons of `sampleMatrix` and the
// spinners are the dialog's own. The kvdexp command reaches each checkbox through its row in
// app/choice_table.h.
struct OptionCheckbox {
  int controlId;
  std::uint8_t ExportOptions::*flag;
  bool storedAtOk;
};
inline constexpr OptionCheckbox kOptionCheckboxes[] = {
    {IDC_EXPORT_SKIN, &ExportOptions::exportSkin, true},
    {IDC_EXPORT_BONES, &ExportOptions::exportBones, true},
    {IDC_SAMPLE_ANIM, &ExportOptions::sampleAnimation, true},
    {IDC_ONLY_SELECTED, &ExportOptions::onlySelected, true},
    {IDC_OPEN_VIEWER, &ExportOptions::openViewer, true},
    {IDC_OPEN_LOG, &ExportOptions::openLogWindow, true},
    {IDC_OPEN_CONSOLE, &ExportOptions::openConsole, true},
    {IDC_EXPORT_OBJECTS, &ExportOptions::exportObjects, true},
    {IDC_STITCH_STRIPS, &ExportOptions::stitchStrips, true},
};
