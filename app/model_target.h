// The model file's target, checked before the scene is loaded and before anything is written: a
// folder, a FIFO or a device there, or the scene file itself, is refused. So is a bone file
// target that is the scene file or the model file's target.
#pragma once

#include <string>

// False, with the error printed, when the export must not start.
bool CheckModelTarget(const std::string& scenePath, const std::string& modelPath);
bool CheckBoneTarget(const std::string& scenePath, const std::string& modelPath, const std::string& bonePath);
