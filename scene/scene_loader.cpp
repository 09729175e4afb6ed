// The host's file open: the scene loader is chosen by the file's extension. ".kvscene" is our own
// description of a host scene, glTF has a reader of its own, everything else is handed to Assimp.
#include "scene/scene_loader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace scene {

std::unique_ptr<Scene> LoadScene(const std::string& path, const LoadOptions& options, std::string* error) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A .kvscene counts in frames and host units already, so the Assimp options do not apply to it.
  if (extension == ".kvscene") return LoadKvScene(path, error);
  if ((extension == ".gltf" || extension == ".glb") && options.gltfReader == GltfReader::kDirect) {
    std::string unhandled;
    std::unique_ptr<Scene> scene = LoadGltfScene(path, options, error, &unhandled);
    if (scene || unhandled.empty()) return scene;
    scene = LoadAssimpScene(path, options, error);
    if (scene) scene->warnings.insert(scene->warnings.begin(), "read through Assimp: " + unhandled);
    return scene;
  }
  return LoadAssimpScene(path, options, error);
}

}  // namespace scene
