// The export command's choices, applied to the options dialog as a person would make them:
// clicks on checkboxes and radio buttons, values typed into fields, then OK or Cancel.
#pragma once

#include <optional>
#include <string>

#include "platform/windows.h"

struct DialogChoices {
  std::optional<bool> objects, animations, bones, skin, stitchStrips, onlySelected, logWindow, console,
      viewer;
  std::optional<bool> sampleMatrix;  // true: "Sample Matrix", false: "Sample Vertex"
  std::optional<int> from, to, staticFrame, boneFrom, boneTo;
  std::optional<std::string> boneFile;
  bool cancel = false;
};

// Makes the choices on the open dialog and presses OK (or Cancel). A choice aimed at a greyed
// control is left out with a warning, and a typed frame the spinner clamped is reported.
void ApplyChoices(HWND dialog, const DialogChoices& choices);
