// The model file's target, checked before the scene is loaded and before anything is written: a
// folder, a FIFO or a device there, or the scene file itself, is refused.
#pragma once

#include <string>

// False, with the error printed, when the export must not start.
bool CheckModelTarget(const std::string& scenePath, const std::string& modelPath);
