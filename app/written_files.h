// The files a run wrote, as the writers described them to the run's batch: what the summary lines,
// the report and the dependency file say of them.
#pragma once

#include <string>
#include <vector>

class FileBatch;

struct WrittenFile {
  enum Kind { kModel, kBones, kTexture };
  Kind kind;
  std::string path;  // as the plug-in was given it
  long long size = 0;
  // Model: meshes, vertices (of one frame), frames, the bones its skin refers to. Bone file:
  // bones and frames. Texture: the side of its square image.
  int meshes = 0, vertices = 0, frames = 0, bones = 0, side = 0;
  bool skin = false;
  std::vector<std::string> untextured{};  // model: the meshes of material key 0, whose material names no image
};

// The model file (and the textures its materials name beside it) and the bone file, each when the
// run wrote it (a file left from an earlier run is not this run's), as the writers described them
// to the batch they wait in: nothing is read back from the files.
std::vector<WrittenFile> FindWrittenFiles(const std::string& modelPath, const std::string& bonePath,
                                          const FileBatch& files);

// "out.kvd: 5120 bytes, 3 meshes, 412 vertices, 48 frames, skin for 9 bones"
std::string SummaryLine(const WrittenFile& file);
