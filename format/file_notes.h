// What the writers say of the files they leave waiting in a batch (FileBatch::Describe): the
// counts the command's summary, report and notes give of a run's files, taken from the records
// as they are written, so that the command never reads the files back. A note's words are this
// file's alone: the writers make them, the command reads them.
#pragma once

#include <string>
#include <vector>

struct Kvd2Model;
struct Kvd2BoneFile;

struct ModelNote {
  int meshes = 0, vertices = 0, frames = 0, bones = 0;  // vertices: of one frame
  bool skin = false;                                    // a mesh with vertices has skin
  std::vector<std::string> textures;                    // the material records' image names, in order
  std::vector<std::string> untextured;                  // meshes of material key 0
};

struct BoneNote {
  int bones = 0, frames = 0;
};

// Made before the writer releases the meshes' arrays; the counts are those the file holds.
std::string DescribeModel(const Kvd2Model& model);
std::string DescribeBones(const Kvd2BoneFile& file);
std::string DescribeTexture(int side);

// False when the text is no note of that kind.
bool ReadModelNote(const std::string& text, ModelNote* note);
bool ReadBoneNote(const std::string& text, BoneNote* note);
bool ReadTextureNote(const std::string& text, int* side);
