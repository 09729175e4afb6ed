// Loading a scene file into the host's scene: our own ".kvscene" JSON, or any format Assimp reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace scene {

// The deepest a scene's nodes may nest; every loader refuses a deeper tree with one line, so
// that nothing after it walks more levels than this.
inline constexpr int kMaxNodeDepth = 1000;

// Which reader takes .gltf and .glb files: our own, or Assimp like every other format.
enum class GltfReader { kDirect, kAssimp };

struct LoadOptions {
  // For formats that count in seconds (Assimp): the frames a second the scene is sampled at. Not
  // given, a file's own rate is taken where it names one that divides 4800 ticks a second (an
  // FBX file's time mode, an MD5 or BVH motion's rate); framesPerSecond is the rate otherwise.
  int framesPerSecond = 30;
  bool framesPerSecondGiven = false;
  std::string take;  // animation to use; empty for the first
  int takeIndex = -1;  // the animation by its place in the file, over take; -1 for none
  // Glob patterns (fnmatch) on node names: when given, the host's selection is the nodes that
  // match one of them, in place of what the file selects.
  std::vector<std::string> select;
  float scale = 1.0f;  // uniform scale applied to the file's units (Assimp)
  GltfReader gltfReader = GltfReader::kDirect;
};

// Chooses the loader by extension (".kvscene" is ours, ".gltf" and ".glb" go to the direct glTF
// reader unless options say Assimp, anything else goes to Assimp). A glTF file the direct reader
// leaves to Assimp is read there, with a warning on the scene that says why. On failure returns
// null and error holds one line naming the file, the place in it and the reason.
std::unique_ptr<Scene> LoadScene(const std::string& path, const LoadOptions& options, std::string* error);

// A take of the file lasting seconds: from frame 0 to the frame that reaches its end, at least 0.
Take MakeTake(const std::string& name, double seconds, int framesPerSecond);

std::unique_ptr<Scene> LoadKvScene(const std::string& path, std::string* error);
// Parses .kvscene text; baseDirectory resolves relative texture names; sourceName names the
// text in messages.
std::unique_ptr<Scene> ParseKvScene(const std::string& text, const std::string& baseDirectory,
                                    const std::string& sourceName, std::string* error);
// The direct glTF 2.0 reader. A file it leaves to Assimp (another glTF version, an extension it
// does not know that the file requires, Draco-compressed meshes) returns null with
// unhandled set to the reason and error untouched.
std::unique_ptr<Scene> LoadGltfScene(const std::string& path, const LoadOptions& options, std::string* error,
                                     std::string* unhandled);
std::unique_ptr<Scene> LoadAssimpScene(const std::string& path, const LoadOptions& options, std::string* error);

}  // namespace scene
