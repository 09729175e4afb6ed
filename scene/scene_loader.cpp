// The host's file open: the scene loader is chosen by the file's extension. ".kvscene" is our own
// description of a host scene, glTF has a reader of its own, everything else is handed to Assimp.
#include "scene/scene_loader.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace scene {

namespace {

// Replaces the file's selection by the nodes whose names match a pattern; a pattern that matches
// no node is refused, since the export would silently leave out what the user meant to select.
bool selectNodes(Scene& scene, const std::vector<std::string>& patterns, std::string* error) {
  std::vector<bool> used(patterns.size(), false);
  for (SceneNode* node : scene.AllNodes()) {
    if (node == scene.Root()) continue;
    node->selected = false;
    for (std::size_t i = 0; i < patterns.size(); ++i)
      if (fnmatch(patterns[i].c_str(), node->name.c_str(), 0) == 0) node->selected = true, used[i] = true;
  }
  for (std::size_t i = 0; i < patterns.size(); ++i)
    if (!used[i]) return *error = "no node name matches the selection \"" + patterns[i] + "\"", false;
  return true;
}

// The scene, or null with error set to the reason (without the file's name, which LoadScene adds).
std::unique_ptr<Scene> loadByExtension(const std::string& path, const LoadOptions& options,
                                       std::string* error) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A .kvscene counts in frames and host units already, so the interchange options do not apply to it.
  if (extension == ".kvscene") return LoadKvScene(path, error);
  if (options.framesPerSecond <= 0 || TIME_TICKSPERSEC % options.framesPerSecond != 0) {
    *error = "frame rate " + std::to_string(options.framesPerSecond) + " does not divide 4800 ticks a second";
    return nullptr;
  }
  if (!(options.scale > 0) || !std::isfinite(options.scale)) {
    *error = "scale must be a positive number";
    return nullptr;
  }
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

}  // namespace

Take MakeTake(const std::string& name, double lastFrame, int framesPerSecond, double firstFrame) {
  const double last = std::max(0.0, lastFrame);
  const double first = std::max(0.0, firstFrame);
  Take take;
  take.name = name;
  take.endFrame = static_cast<int>(std::clamp(last, 0.0, static_cast<double>(INT_MAX)));
  take.startFrame = static_cast<int>(std::clamp(first, 0.0, static_cast<double>(take.endFrame)));
  take.framesPerSecond = framesPerSecond;
  return take;
}

std::unique_ptr<Scene> LoadScene(const std::string& path, const LoadOptions& options, std::string* error) {
  std::string reason;
  std::unique_ptr<Scene> scene;
  // What a reader's workers threw reaches here too (the pool hands it to the thread that waits).
  try {
    scene = loadByExtension(path, options, &reason);
    if (scene && !options.select.empty() && !selectNodes(*scene, options.select, &reason)) scene.reset();
  } catch (const std::bad_alloc&) {
    scene.reset();
    reason = "not enough memory to read the scene";
  } catch (const std::exception& e) {
    scene.reset();
    reason = std::string("cannot read the scene: ") + e.what();
  }
  if (!scene && error) *error = path + ": " + reason;
  return scene;
}

}  // namespace scene
