// The one scene builder: the host's scene made from an interchange record, whichever reader
// filled it. It presents the scene as the host would after importing the file: Z up and facing -Y
// by one change of axes, the node tree and names kept, each node's transform as a matrix or, where
// the take animates it, as its keys; meshes welded into host topology (built at load on the
// workers, or left to the scene's mesh supply when the reader can read them again), morph and Skin
// modifiers, standard materials with their textures, lights and cameras. Equal records give equal
// scenes: both glTF readers export the same bytes because they fill the same record.
#pragma once

#include <memory>
#include <string>

#include "scene/interchange/interchange_scene.h"
#include "scene/load_options.h"
#include "scene/scene.h"

namespace scene::interchange {

// The scene, or null with error set to one line (without the file's name) naming the reason. The
// options are those LoadScene has checked. The record's mesh readers may be called from workers
// while this runs, and later by the scene's mesh supply when they read later.
std::unique_ptr<Scene> BuildScene(const InterchangeScene& file, const LoadOptions& options,
                                  std::string* error);

}  // namespace scene::interchange
