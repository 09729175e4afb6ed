// The files a run wrote, found where the run put them and read back with the project's readers:
// what the summary lines, the report and the dependency file say of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct WrittenFile {
  enum Kind { kModel, kBones, kTexture };
  Kind kind;
  std::string path;  // as the plug-in was given it
  long long size = 0;
  // Model: meshes, vertices (of one frame), frames, the bones its skin refers to. Bone file:
  // bones and frames. Texture: the side of its square image.
  int meshes = 0, vertices = 0, frames = 0, bones = 0, side = 0;
  bool skin = false;
  std::vector<std::string> untextured;  // model: the meshes of material key 0, whose material names no image
};

// Where what the run wrote for a path can be read (the temporary it waits in before the run's
// files are put in place), or empty when the run wrote nothing there.
using WrittenAt = std::function<std::string(const std::string& path)>;

// The model file (and the textures its materials name beside it) and the bone file, each when the
// run wrote it; a file left from an earlier run is not this run's. error is set when a file this
// run wrote does not read back.
std::vector<WrittenFile> FindWrittenFiles(const std::string& modelPath, const std::string& bonePath,
                                          const WrittenAt& writtenAt, std::string* error);

// "out.kvd: 5120 bytes, 3 meshes, 412 vertices, 48 frames, skin for 9 bones"
std::string SummaryLine(const WrittenFile& file);
