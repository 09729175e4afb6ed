#include "app/written_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/plugin_folder.h"
#include "format/kvd2_model.h"
#include "format/kvd2_reader.h"

namespace {

// The file that holds what the run wrote for path, with its size; empty when it wrote nothing there.
std::string WrittenFor(const std::string& path, const WrittenAt& writtenAt, long long* size) {
  const std::string file = path.empty() ? std::string() : writtenAt(path);
  struct stat info {};
  if (file.empty() || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  *size = static_cast<long long>(info.st_size);
  return file;
}

// The side of a square PNG: the width in its IHDR chunk (bytes 16 to 19, big-endian).
int PngSide(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  if (header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return 0;
  return (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::vector<WrittenFile> FindWrittenFiles(const std::string& modelPath, const std::string& bonePath,
                                          const WrittenAt& writtenAt, std::string* error) {
  std::vector<WrittenFile> files;
  WrittenFile model{WrittenFile::kModel, modelPath};
  if (const std::string modelFile = WrittenFor(modelPath, writtenAt, &model.size); !modelFile.empty()) {
    Kvd2Model read;
    if (ReadKvd2ModelFromPath(modelFile, &read, error, Kvd2Read::kOutline)) {
      model.meshes = read.meshCount;
      model.frames = read.frameCount;
      model.bones = read.boneCount;
      for (const Kvd2Mesh& mesh : read.meshes) {
        model.vertices += mesh.vertexCount;
        model.skin = model.skin || (mesh.hasSkin && mesh.vertexCount > 0);
        if (mesh.materialKey == 0)
          model.untextured.emplace_back(mesh.name, strnlen(mesh.name, sizeof mesh.name));
      }
      files.push_back(model);
      for (const Kvd2Material& material : read.materials) {
        WrittenFile texture{WrittenFile::kTexture, FolderOf(modelPath) + material.textureFile};
        const std::string image =
            material.textureFile[0] ? WrittenFor(texture.path, writtenAt, &texture.size) : "";
        if (!image.empty()) {
          texture.side = PngSide(image);
          bool listed = false;
          for (const WrittenFile& file : files) listed = listed || file.path == texture.path;
          if (!listed) files.push_back(texture);
        }
      }
    }
  }
  WrittenFile bones{WrittenFile::kBones, bonePath};
  if (const std::string boneFile = WrittenFor(bonePath, writtenAt, &bones.size); !boneFile.empty()) {
    Kvd2BoneFile read;
    if (ReadKvd2BoneFileFromPath(boneFile, &read, error)) {
      bones.bones = read.boneCount;
      bones.frames = read.frameCount;
      // The bone file is written before the model file; it is listed first, as written.
      files.insert(files.begin(), bones);
    }
  }
  return files;
}

std::string SummaryLine(const WrittenFile& file) {
  std::string line = AsTheUserNamesIt(file.path) + ": " + std::to_string(file.size) + " bytes";
  switch (file.kind) {
    case WrittenFile::kModel:
      line += ", " + Plural(file.meshes, "mesh", "meshes") + ", " + Plural(file.vertices, "vertex", "vertices") +
              ", " + Plural(file.frames, "frame", "frames");
      if (file.skin) line += file.bones > 0 ? ", skin for " + Plural(file.bones, "bone", "bones") : ", skin naming no bone";
      break;
    case WrittenFile::kBones:
      line += ", " + Plural(file.bones, "bone", "bones") + ", " + Plural(file.frames, "frame", "frames");
      break;
    case WrittenFile::kTexture:
      line += ", " + std::to_string(file.side) + " x " + std::to_string(file.side) + " texture";
      break;
  }
  return line;
}
