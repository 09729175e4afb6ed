// What a scene file is loaded with: the command line's choices of rate, take, selection, scale and
// reader, which LoadScene checks once for every reader.
#pragma once

#include <string>
#include <vector>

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
  std::string take;    // animation to use; empty for the first
  int takeIndex = -1;  // the animation by its place in the file, over take; -1 for none
  // Glob patterns (fnmatch) on node names: when given, the host's selection is the nodes that
  // match one of them, in place of what the file selects.
  std::vector<std::string> select;
  float scale = 1.0f;  // uniform scale applied to the file's units (Assimp)
  GltfReader gltfReader = GltfReader::kDirect;
};

}  // namespace scene
