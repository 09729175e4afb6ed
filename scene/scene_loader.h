// Loading a scene file into the host's scene: our own ".kvscene" JSON, or any format Assimp reads.
#pragma once

#include <memory>
#include <string>

#include "scene/scene.h"

namespace scene {

struct LoadOptions {
  int framesPerSecond = 30;  // for formats that carry seconds (Assimp)
  std::string take;  // animation to use; empty for the first
  float scale = 1.0f;  // uniform scale applied to the file's units (Assimp)
};

// Chooses the loader by extension (".kvscene" is ours, anything else goes to Assimp). On failure
// returns null and error holds one line naming the file, the place in it and the reason.
std::unique_ptr<Scene> LoadScene(const std::string& path, const LoadOptions& options, std::string* error);

std::unique_ptr<Scene> LoadKvScene(const std::string& path, std::string* error);
// Parses .kvscene text; baseDirectory resolves relative texture names; sourceName names the
// text in messages.
std::unique_ptr<Scene> ParseKvScene(const std::string& text, const std::string& baseDirectory,
                                    const std::string& sourceName, std::string* error);
std::unique_ptr<Scene> LoadAssimpScene(const std::string& path, const LoadOptions& options, std::string* error);

}  // namespace scene
