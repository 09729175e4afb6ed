// STUB: to be replaced by its owner.
#include "scene/scene_loader.h"

namespace scene {
std::unique_ptr<Scene> LoadAssimpScene(const std::string& path, const LoadOptions&, std::string* error) {
  if (error) *error = path + ": interchange formats are not supported yet";
  return nullptr;
}
}  // namespace scene
