// Loading what the viewer shows from disk: the model file, its bone file and the material
// images beside it, read with the project's reader and made a view scene.
#pragma once

#include <string>

#include "viewer/view_scene.h"

namespace viewer {

// The bone file the viewer takes for a model when none is given: the model's path with the
// extension ".kvdbone", as the export writes it.
std::string BoneFileBeside(const std::string& modelPath);

// Reads the model and the bone file (bonesPath, or the one beside the model when bonesPath is
// empty and such a file exists). False with one line naming the file and the reader's reason
// when either is refused. A missing or unreadable image becomes the checker, with a warning.
bool LoadViewScene(const std::string& modelPath, const std::string& bonesPath, ViewScene* scene,
                   std::string* error);

}  // namespace viewer
